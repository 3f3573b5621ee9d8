# Install rules and packages. The programs go to bin/, their manual pages to share/man/man1/,
# the README and the demo sources (which the demo generator reads) to share/doc/<package>/.
include(GNUInstallDirs)

set(KAV_PACKAGE_NAME kavendrial-utils)
set(KAV_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KAV_PACKAGE_NAME})
set(KAV_INSTALL_PROGRAMS kavutil preflite kavstream kavdemo)
set(KAV_PROGRAM_DIR ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  # The Windows .zip is one folder: the two programs, the README and the demo sources.
  set(KAV_INSTALL_PROGRAMS kavutil preflite)
  set(KAV_PROGRAM_DIR .)
  set(KAV_DOC_DIR .)
endif()

foreach(program ${KAV_INSTALL_PROGRAMS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${KAV_PROGRAM_DIR})
    if(NOT WIN32)
      install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${KAV_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo DESTINATION ${KAV_DOC_DIR})

set(CPACK_PACKAGE_NAME ${KAV_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "KAVENDRIAL utilities maintainers")
set(CPACK_PACKAGE_CONTACT "KAVENDRIAL utilities maintainers <kavendrial-utils@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "KAVUTIL is the 80x25 text-screen menu program that keeps a KAVENDRIAL
installation in working order: paths, screen colours, the FILES line of
CONFIG.SYS, a new-system install and the update of a release 1.5 database
to release 2.0. PREFLITE answers batch files with an exit code for free
memory, free disk space, file dates and existence. DOS drive letters map
onto host folders.")
# Dependencies as dpkg-shlibdeps finds them in the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(NOT WIN32)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/\\\\.git/")
include(CPack)
