# site_library(<name> [DEPS <targets...>] [TEST_LIBS <targets...>])
#
# One layer of the shared library: every .cc of the calling folder but its tests, with
# the layers it may use declared as DEPS (scripts/layers checks the includes agree).
# <folder>/*_test.cc become <name>_tests; *_ipctest.cc, which create the database's
# fixed keys, become <name>_ipc_tests in a private IPC namespace.
function(site_library name)
  cmake_parse_arguments(L "" "" "DEPS;TEST_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  list(FILTER sources EXCLUDE REGEX "_(ipc)?test\\.cc$")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_DEPS})
    set_property(GLOBAL APPEND PROPERTY SITE_STATIC_LIBRARIES ${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_DEPS})
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(tests)
    site_unit_test(${name}_tests SOURCES ${tests} LIBS ${name} ${L_TEST_LIBS})
  endif()
  file(GLOB ipc_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_ipctest.cc)
  if(ipc_tests)
    site_ipc_test(${name}_ipc_tests SOURCES ${ipc_tests} LIBS ${name} ${L_TEST_LIBS})
  endif()
endfunction()
