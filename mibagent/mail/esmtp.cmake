# libesmtp for the alarm mails (target esmtp_client). The host build uses the installed
# libesmtp-dev; the ARM build the armel packages that scripts/arm-sysroot unpacks into
# SITE_ARM_SYSROOT. Its headers are system headers, as net-snmp's are.
add_library(esmtp_client INTERFACE)
if(SITE_ARM_SYSROOT)
  find_path(ESMTP_INCLUDE_DIR libesmtp.h PATHS ${SITE_ARM_SYSROOT}/usr/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(ESMTP_LIBRARY NAMES esmtp libesmtp.so.6
               PATHS ${SITE_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
else()
  find_path(ESMTP_INCLUDE_DIR libesmtp.h)
  find_library(ESMTP_LIBRARY esmtp)
endif()
if(NOT ESMTP_INCLUDE_DIR OR NOT ESMTP_LIBRARY)
  message(FATAL_ERROR "libesmtp not found (libesmtp-dev; ARM: scripts/arm-sysroot)")
endif()
target_include_directories(esmtp_client SYSTEM INTERFACE ${ESMTP_INCLUDE_DIR})
target_link_libraries(esmtp_client INTERFACE ${ESMTP_LIBRARY})
