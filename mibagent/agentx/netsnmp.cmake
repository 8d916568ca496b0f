# net-snmp's agent libraries for the AgentX sub-agent (target netsnmp_agent). The host
# build uses the installed libsnmp-dev; the ARM build the armel packages that
# scripts/arm-sysroot unpacks into SITE_ARM_SYSROOT. The headers are included as
# system headers, so their warnings do not break our -Werror build.
add_library(netsnmp_agent INTERFACE)
if(SITE_ARM_SYSROOT)
  set(_snmp_libdirs ${SITE_ARM_SYSROOT}/usr/lib/arm-linux-gnueabi ${SITE_ARM_SYSROOT}/lib/arm-linux-gnueabi)
  find_path(NETSNMP_INCLUDE_DIR net-snmp/net-snmp-config.h PATHS ${SITE_ARM_SYSROOT}/usr/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(NETSNMP_AGENT_LIBRARY NAMES netsnmpagent libnetsnmpagent.so.40 PATHS ${_snmp_libdirs}
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(NETSNMP_LIBRARY NAMES netsnmp libnetsnmp.so.40 PATHS ${_snmp_libdirs}
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  # The libraries' own dependencies (libwrap, libssl) live in the sysroot too: the
  # linker finds them through rpath-link, qemu-arm through the old-style RPATH, which
  # (unlike RUNPATH) also serves the libraries' dependencies.
  foreach(_dir ${_snmp_libdirs})
    target_link_options(netsnmp_agent INTERFACE "LINKER:-rpath-link,${_dir}" "LINKER:-rpath,${_dir}")
  endforeach()
  target_link_options(netsnmp_agent INTERFACE "LINKER:--disable-new-dtags")
else()
  find_path(NETSNMP_INCLUDE_DIR net-snmp/net-snmp-config.h)
  find_library(NETSNMP_AGENT_LIBRARY netsnmpagent)
  find_library(NETSNMP_LIBRARY netsnmp)
endif()
if(NOT NETSNMP_INCLUDE_DIR OR NOT NETSNMP_AGENT_LIBRARY OR NOT NETSNMP_LIBRARY)
  message(FATAL_ERROR "net-snmp agent library not found (libsnmp-dev; ARM: scripts/arm-sysroot)")
endif()
target_include_directories(netsnmp_agent SYSTEM INTERFACE ${NETSNMP_INCLUDE_DIR})
target_link_libraries(netsnmp_agent INTERFACE ${NETSNMP_AGENT_LIBRARY} ${NETSNMP_LIBRARY})
