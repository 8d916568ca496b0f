# libesmtp for the alarm mails (target esmtp_client). The host build uses the installed
# libesmtp-dev; the ARM build the armel packages that scripts/arm-sysroot unpacks into
# SITE_ARM_SYSROOT. Its headers are system headers, as net-snmp's are.
add_library(esmtp_client INTERFACE)
if(SITE_ARM_SYSROOT)
  find_path(ESMTP_INCLUDE_DIR libesmtp.h PATHS ${SITE_ARM_SYSROOT}/usr/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(ESMTP_LIBRARY NAMES esmtp libesmtp.so.6
               PATHS ${SITE_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(ESMTP_SSL_LIBRARY NAMES libssl.so.3 ssl
               PATHS ${SITE_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  set(_esmtp_libdir ${SITE_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi)
  target_link_options(esmtp_client INTERFACE "LINKER:-rpath-link,${_esmtp_libdir}" "LINKER:-rpath,${_esmtp_libdir}")
else()
  find_path(ESMTP_INCLUDE_DIR libesmtp.h)
  find_library(ESMTP_LIBRARY esmtp)
  find_package(OpenSSL REQUIRED COMPONENTS SSL)
  set(ESMTP_SSL_LIBRARY OpenSSL::SSL)
endif()
if(NOT ESMTP_INCLUDE_DIR OR NOT ESMTP_LIBRARY OR NOT ESMTP_SSL_LIBRARY)
  message(FATAL_ERROR "libesmtp not found (libesmtp-dev; ARM: scripts/arm-sysroot)")
endif()
target_include_directories(esmtp_client SYSTEM INTERFACE ${ESMTP_INCLUDE_DIR})
# libssl directly too: the mail code hands libesmtp a TLS context of its own.
target_link_libraries(esmtp_client INTERFACE ${ESMTP_LIBRARY} ${ESMTP_SSL_LIBRARY})
