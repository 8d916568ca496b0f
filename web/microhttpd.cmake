# libmicrohttpd for the web interface (target microhttpd). The host build uses the
# installed libmicrohttpd-dev; the ARM build the armel packages that scripts/arm-sysroot
# unpacks into SITE_ARM_SYSROOT (with GnuTLS and the libraries it loads, for HTTPS).
add_library(microhttpd INTERFACE)
if(SITE_ARM_SYSROOT)
  set(_mhd_libdir ${SITE_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi)
  find_path(MHD_INCLUDE_DIR microhttpd.h PATHS ${SITE_ARM_SYSROOT}/usr/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(MHD_LIBRARY NAMES microhttpd libmicrohttpd.so.12 PATHS ${_mhd_libdir}
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  # GnuTLS and its libraries are loaded by libmicrohttpd, not by the program: qemu-arm
  # finds them through the old-style RPATH, which (unlike RUNPATH) serves them too.
  target_link_options(microhttpd INTERFACE "LINKER:-rpath-link,${_mhd_libdir}" "LINKER:-rpath,${_mhd_libdir}"
                      "LINKER:--disable-new-dtags")
else()
  find_path(MHD_INCLUDE_DIR microhttpd.h)
  find_library(MHD_LIBRARY microhttpd)
endif()
if(NOT MHD_INCLUDE_DIR OR NOT MHD_LIBRARY)
  message(FATAL_ERROR "libmicrohttpd not found (libmicrohttpd-dev; ARM: scripts/arm-sysroot)")
endif()
target_include_directories(microhttpd SYSTEM INTERFACE ${MHD_INCLUDE_DIR})
target_link_libraries(microhttpd INTERFACE ${MHD_LIBRARY})
