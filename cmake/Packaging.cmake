# Install rules and packages. The programs go to bin/, their manual pages to share/man/man1/,
# the README and the demo sources (which the demo generator reads) to share/doc/<package>/.
include(GNUInstallDirs)

set(KAV_PACKAGE_NAME kavendrial-utils)
set(KAV_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KAV_PACKAGE_NAME})
set(KAV_INSTALL_PROGRAMS kavutil preflite kavstream kavdemo)
set(KAV_PROGRAM_DIR ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  # The Windows .zip is one folder: the two programs, the stream tool and the demo generator, the
  # README, the licence and the demo sources.
  set(KAV_PROGRAM_DIR .)
  set(KAV_DOC_DIR .)
endif()

# The package's maintainer, in the control file and the changelog: a real address for a package
# that is handed out (-DKAV_MAINTAINER="Name <address>").
set(KAV_MAINTAINER "KAVENDRIAL utilities maintainers <kavendrial-utils@example.org>"
    CACHE STRING "Maintainer of the packages: Name <address>")

# The manual pages and the changelog are installed compressed (gzip -9n: no name, no time, so the
# package is the same from one build to the next).
find_program(KAV_GZIP gzip)
set(KAV_GENERATED_DOC ${CMAKE_BINARY_DIR}/doc)
set(kav_compressed "")
# kav_gzip(SOURCE NAME): NAME.gz in the generated folder, made from SOURCE whenever it changes.
function(kav_gzip source name)
  add_custom_command(OUTPUT ${KAV_GENERATED_DOC}/${name}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${KAV_GENERATED_DOC}
                     COMMAND ${KAV_GZIP} -9n -c ${source} > ${KAV_GENERATED_DOC}/${name}.gz
                     DEPENDS ${source} VERBATIM)
  set(kav_compressed ${kav_compressed} ${KAV_GENERATED_DOC}/${name}.gz PARENT_SCOPE)
endfunction()

foreach(program ${KAV_INSTALL_PROGRAMS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${KAV_PROGRAM_DIR})
    if(NOT WIN32 AND KAV_GZIP)
      kav_gzip(${PROJECT_SOURCE_DIR}/man/${program}.1 ${program}.1)
      install(FILES ${KAV_GENERATED_DOC}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    elseif(NOT WIN32)
      install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${KAV_DOC_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/demo DESTINATION ${KAV_DOC_DIR})
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${KAV_DOC_DIR})
else()
  # The licence as Debian's machine-readable copyright file, made from LICENSE: its text in
  # the License field, indented, a blank line written as " .".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE kav_license)
  string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" kav_license "${kav_license}")
  string(REGEX REPLACE "\n+$" "" kav_license "${kav_license}")
  string(REPLACE "\n\n" "\n.\n" kav_license "${kav_license}")
  string(REPLACE "\n" "\n " kav_license "${kav_license}")
  file(WRITE ${KAV_GENERATED_DOC}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ${KAV_PACKAGE_NAME}\n"
       "\n"
       "Files: *\n"
       "Copyright: 2026 The KAVENDRIAL supplemental utilities authors\n"
       "License: Expat\n"
       "\n"
       "License: Expat\n"
       " ${kav_license}\n")
  install(FILES ${KAV_GENERATED_DOC}/copyright DESTINATION ${KAV_DOC_DIR})
  # What lintian would otherwise report of this package, each with its reason.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/deb/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${KAV_PACKAGE_NAME})
  if(KAV_GZIP)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/deb/changelog.in ${KAV_GENERATED_DOC}/changelog @ONLY)
    kav_gzip(${KAV_GENERATED_DOC}/changelog changelog)
    install(FILES ${KAV_GENERATED_DOC}/changelog.gz DESTINATION ${KAV_DOC_DIR})
  endif()
endif()
if(kav_compressed)
  add_custom_target(kav_compressed_doc ALL DEPENDS ${kav_compressed})
endif()

# The installed programs carry no .comment section (the compilers' version texts): it has no use
# at run time, and packages leave it out. Done after the install's own strip.
if(NOT WIN32 AND CMAKE_OBJCOPY)
  foreach(program ${KAV_INSTALL_PROGRAMS})
    if(TARGET ${program})
      install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${KAV_PROGRAM_DIR}/${program}\"
                    COMMAND_ERROR_IS_FATAL ANY)")
    endif()
  endforeach()
endif()

set(CPACK_PACKAGE_NAME ${KAV_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "KAVENDRIAL utilities maintainers")
set(CPACK_PACKAGE_CONTACT "${KAV_MAINTAINER}")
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
