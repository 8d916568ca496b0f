# The install step (cmake --install): every program of the daemon and tool folders
# with its manual page. The daemons and the logging process go to sbin (section 8),
# the tools and simulators to bin (section 1). Programs are found per folder, so a new
# tool is installed without a line here, and the manual-page test then asks for its page.
set(SITE_SBIN_PROGRAMS main cellpoll auxpoll mibagent sitemodbus sitelog)

function(site_install_programs)
  # Only the folders this build added (the board's build has no simulators).
  get_property(added DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  foreach(dir ${ARGN})
    if(NOT ${PROJECT_SOURCE_DIR}/${dir} IN_LIST added)
      continue()
    endif()
    get_property(targets DIRECTORY ${PROJECT_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      get_target_property(own_dir ${target} RUNTIME_OUTPUT_DIRECTORY)
      # Test programs are built into build/tests and stay out of the install.
      if(NOT type STREQUAL "EXECUTABLE" OR own_dir STREQUAL "${CMAKE_BINARY_DIR}/tests")
        continue()
      endif()
      get_target_property(program ${target} OUTPUT_NAME)
      if(NOT program)
        set(program ${target})
      endif()
      if(program IN_LIST SITE_SBIN_PROGRAMS)
        set(section 8)
        set(destination ${CMAKE_INSTALL_SBINDIR})
      else()
        set(section 1)
        set(destination ${CMAKE_INSTALL_BINDIR})
      endif()
      install(TARGETS ${target} RUNTIME DESTINATION ${destination})
      # OPTIONAL: a missing page is the manual-page test's to report, by name.
      install(FILES ${PROJECT_SOURCE_DIR}/doc/man/${program}.${section}
              DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} OPTIONAL)
    endforeach()
  endforeach()
endfunction()
