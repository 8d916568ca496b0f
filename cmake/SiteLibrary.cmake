# What is test code, by one naming rule, for every folder (the common layers and the
# daemons alike) and for scripts/layers:
#   *_test.cc, test_*.cc   unit tests                      -> <prefix>_tests
#   *_ipctest.cc           tests on the database's fixed   -> <prefix>_ipc_tests
#                          keys (a private IPC namespace)
#   *_nettest.cc           tests that open sockets (private -> <prefix>_net_tests
#                          IPC and network namespaces)
#   *_simtest.cc           tests against the simulated      -> <prefix>_sim_tests
#                          plant (host only, with simplant)
#   *_test_support.cc/.h   support code the tests share     -> <prefix>_testing
# Everything else is production code. scripts/layers --test-sources checks the build
# against the same rule: no production target may compile a test source.
set(SITE_TEST_SOURCE_REGEX
    "(_test|_ipctest|_simtest|_nettest|_test_support)\\.(cc|h)$|(^|/)test_[^/]*\\.(cc|h)$")

# site_sources(<out> <test kind> <files...>): the files of one kind: PRODUCTION,
# UNIT, IPC, NET, SIM or SUPPORT.
function(site_sources out kind)
  set(result)
  foreach(file ${ARGN})
    if(file MATCHES "_ipctest\\.cc$")
      set(k IPC)
    elseif(file MATCHES "_nettest\\.cc$")
      set(k NET)
    elseif(file MATCHES "_simtest\\.cc$")
      set(k SIM)
    elseif(file MATCHES "_test_support\\.cc$")
      set(k SUPPORT)
    elseif(file MATCHES "_test\\.cc$|(^|/)test_[^/]*\\.cc$")
      set(k UNIT)
    elseif(file MATCHES "${SITE_TEST_SOURCE_REGEX}")
      set(k OTHER_TEST)
    else()
      set(k PRODUCTION)
    endif()
    if(k STREQUAL kind)
      list(APPEND result ${file})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# site_library(<name> [RECURSE] [PROGRAM <target> <output name>] [TEST_PREFIX <prefix>]
#              [EXCLUDE <regex>] [DEPS <targets...>] [TEST_LIBS <targets...>]
#              [SIM_LIBS <targets...>])
#
# One library of the calling folder (with RECURSE, of its subfolders too): its
# production sources make <name>, the layers or libraries it may use declared as DEPS
# (scripts/layers checks the includes agree). The test sources, by the rule above,
# make the test programs <prefix>_tests, _ipc_tests, _net_tests and _sim_tests (prefix
# <name> unless TEST_PREFIX is given), linked with <name>, the folder's test support
# <prefix>_testing and TEST_LIBS (the sim tests also with SIM_LIBS, and only when
# those exist). A daemon's folder gives PROGRAM: its main.cc, which only calls the
# daemon frame, becomes that executable, linked with <name>. EXCLUDE leaves production
# sources to a library of their own (declared with site_sources).
function(site_library name)
  cmake_parse_arguments(L "RECURSE" "TEST_PREFIX;EXCLUDE" "PROGRAM;DEPS;TEST_LIBS;SIM_LIBS" ${ARGN})
  if(NOT L_TEST_PREFIX)
    set(L_TEST_PREFIX ${name})
  endif()
  if(L_RECURSE)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  else()
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  endif()
  list(SORT files)
  site_sources(sources PRODUCTION ${files})
  if(L_PROGRAM)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/main\\.cc$")
  endif()
  if(L_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${L_EXCLUDE}")
  endif()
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

  if(L_PROGRAM)
    list(GET L_PROGRAM 0 program)
    list(GET L_PROGRAM 1 output)
    add_executable(${program} ${CMAKE_CURRENT_SOURCE_DIR}/main.cc)
    set_target_properties(${program} PROPERTIES OUTPUT_NAME ${output})
    target_link_libraries(${program} PRIVATE ${name})
  endif()

  if(NOT SITE_TESTS)
    return()
  endif()
  set(libs ${name})
  site_sources(support SUPPORT ${files})
  if(support)
    # Test support that drives the folder's own code: a library for its tests and for
    # the benchmarks, fuzz targets and harnesses that use it; <name> never holds it.
    add_library(${L_TEST_PREFIX}_testing STATIC ${support})
    target_link_libraries(${L_TEST_PREFIX}_testing PUBLIC ${name})
    list(APPEND libs ${L_TEST_PREFIX}_testing)
  endif()
  list(APPEND libs ${L_TEST_LIBS})
  site_sources(unit UNIT ${files})
  if(unit)
    site_unit_test(${L_TEST_PREFIX}_tests SOURCES ${unit} LIBS ${libs})
  endif()
  site_sources(ipc IPC ${files})
  if(ipc)
    site_ipc_test(${L_TEST_PREFIX}_ipc_tests SOURCES ${ipc} LIBS ${libs})
  endif()
  site_sources(net NET ${files})
  if(net)
    site_net_test(${L_TEST_PREFIX}_net_tests SOURCES ${net} LIBS ${libs})
  endif()
  site_sources(sim SIM ${files})
  set(sim_ready TRUE)
  foreach(lib ${L_SIM_LIBS})
    if(NOT TARGET ${lib})
      set(sim_ready FALSE)
    endif()
  endforeach()
  if(sim AND sim_ready)
    site_ipc_test(${L_TEST_PREFIX}_sim_tests SOURCES ${sim} LIBS ${libs} ${L_SIM_LIBS})
  endif()
endfunction()
