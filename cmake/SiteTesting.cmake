# Unit tests: GoogleTest built from Debian's source package, so the same tests
# build natively and for the ARM target (run there under qemu-arm).
if(SITE_TESTS)
  enable_testing()
  if(NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  endif()
endif()

# Private namespaces for tests that use the board's fixed keys, ports and paths. As
# root plain namespaces do; otherwise a user namespace maps the caller to root.
find_program(UNSHARE unshare)
execute_process(COMMAND id -u OUTPUT_VARIABLE SITE_UID OUTPUT_STRIP_TRAILING_WHITESPACE)
if(SITE_UID STREQUAL "0")
  set(SITE_UNSHARE ${UNSHARE})
else()
  set(SITE_UNSHARE ${UNSHARE} --map-root-user)
endif()

# The test program of a unit test, linked with GoogleTest, built into build/tests.
function(site_test_executable name sources libs)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${libs} gtest gmock gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# site_unit_test(<name> SOURCES <files...> LIBS <libs...>)
function(site_unit_test name)
  if(NOT SITE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  site_test_executable(${name} "${T_SOURCES}" "${T_LIBS}")
  # The code under test reports through the log queues' fixed keys: in a namespace of
  # its own, a site running on this machine never receives a test's lines.
  if(UNSHARE)
    add_test(NAME ${name}
      COMMAND ${SITE_UNSHARE} --ipc --fork ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 600)
endfunction()

# A unit test run in private namespaces (flags: the unshare options naming them).
function(site_namespaced_test name flags)
  if(NOT SITE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  site_test_executable(${name} "${T_SOURCES}" "${T_LIBS}")
  if(NOT UNSHARE)
    message(WARNING "unshare not found: ${name} not registered")
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${SITE_UNSHARE} ${flags} --fork ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES LABELS ipc TIMEOUT 600)
endfunction()

# site_ipc_test(<name> SOURCES <files...> LIBS <libs...>): a unit test that creates the
# database's fixed System V keys, so it runs in a private IPC namespace (label ipc).
function(site_ipc_test name)
  site_namespaced_test(${name} "--ipc" ${ARGN})
endfunction()

# site_net_test(<name> SOURCES ... LIBS ...): a unit test that opens sockets, so it runs
# in private IPC and network namespaces (loopback only, which the test brings up).
function(site_net_test name)
  site_namespaced_test(${name} "--ipc;--net" ${ARGN})
endfunction()
