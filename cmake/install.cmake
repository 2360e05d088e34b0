# Installation and the Debian package. `make install` (or `cmake --install`) puts every program in
# bin/, its manual page in share/man/man1/ and the README and copyright file in share/doc/plc2docs/;
# `make package` (cpack) builds a .deb that holds the same files under /usr.
include(GNUInstallDirs)
# Installing (and so packaging) builds nothing by itself: the top-level Makefile builds the programs
# first, and the tests and benchmarks are no part of what is installed.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# Every program named here has its manual page man/<name>.1, installed beside it. The names are also
# kept in the global property PLC2_PROGRAMS for the checks of tests/install.
function(install_program name)
  set(page ${CMAKE_SOURCE_DIR}/man/${name}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "${name} has no manual page: write man/${name}.1 (mdoc, like the others)")
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set_property(GLOBAL APPEND PROPERTY PLC2_PROGRAMS ${name})
endfunction()

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "plc2docs developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "utilities for the data files of a PLC-2 documentation package")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Batch command-line programs that keep the data files of a documentation
package for PLC-2 programmable controllers: rung comment stores and their
text form, address descriptor databases and their SDF text, the help file's
key index, the message area of program files and the version records of
executables. Every program has a manual page.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The run-time libraries' package dependencies (libc6, libstdc++6, ...) are read from the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
