# Installing panelhost, and its Debian package (CPack):
#
#   bin/panelhost                       the host, the live page built in
#   lib/jetpanel/modules/*.so           the native gauge modules
#   share/jetpanel/panels/              the panels and the demo flight, their
#                                       module folder and comments those of
#                                       the installed files
#   share/jetpanel/examples/            a panel author's panel.cfg
#   share/jetpanel/flightgear/          FlightGear's protocol file
#   share/doc/jetpanel/                 copyright, changelog.gz and the user
#                                       guides whole with their pictures, their
#                                       paths those of the installed files
#                                       (cmake/installed_doc.py)
#   share/man/man1/panelhost.1.gz       panelhost(1), from panelhost's help
#                                       (help2man, cmake/man_page.sh)
#
# The installed panels name /usr/lib/jetpanel/modules; a panel that names
# a module folder that does not exist loads from ../lib/jetpanel/modules
# beside the program (moduleFolderFor in the host), so the paths below must
# stay together.
#   cpack --config build/CPackConfig.cmake -B dist   (scripts/package.sh)
# writes dist/jetpanel_VERSION_amd64.deb.

set(JETPANEL_INSTALL_MODULE_DIR lib/jetpanel/modules)
set(JETPANEL_INSTALL_DATA_DIR share/jetpanel)

install(TARGETS panelhost RUNTIME DESTINATION bin)
get_property(jetpanel_install_modules GLOBAL PROPERTY JETPANEL_MODULES)
install(TARGETS ${jetpanel_install_modules} LIBRARY DESTINATION ${JETPANEL_INSTALL_MODULE_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tests/data/author-panel DESTINATION ${JETPANEL_INSTALL_DATA_DIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/flightgear/jetpanel.xml DESTINATION ${JETPANEL_INSTALL_DATA_DIR}/flightgear)

# The Debian changelog records each version: its newest entry must be the
# one in VERSION.
set(jetpanel_changelog ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${jetpanel_changelog})
file(STRINGS ${jetpanel_changelog} jetpanel_changelog_top LIMIT_COUNT 1)
if(NOT jetpanel_changelog_top MATCHES "^jetpanel \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog begins \"${jetpanel_changelog_top}\": "
                      "its newest entry must be VERSION's ${PROJECT_VERSION}")
endif()
set(jetpanel_doc_build ${CMAKE_BINARY_DIR}/doc)
find_program(JETPANEL_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${jetpanel_doc_build}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${jetpanel_doc_build}
  COMMAND ${JETPANEL_GZIP} -9nc ${jetpanel_changelog} > ${jetpanel_doc_build}/changelog.gz
  DEPENDS ${jetpanel_changelog}
  VERBATIM)

# The user guides, every one the README's user sections link, with their
# pictures, and the installed paths.
set(jetpanel_guides ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/flightgear.md
    ${PROJECT_SOURCE_DIR}/docs/panel-cfg.md ${PROJECT_SOURCE_DIR}/docs/cockpit-builder.md
    ${PROJECT_SOURCE_DIR}/docs/panel-file.md ${PROJECT_SOURCE_DIR}/docs/scenarios.md ${PROJECT_SOURCE_DIR}/docs/failures.md)
set(jetpanel_guide_pictures ${PROJECT_SOURCE_DIR}/docs/panel.png ${PROJECT_SOURCE_DIR}/docs/live-panel.png
    ${PROJECT_SOURCE_DIR}/docs/live-view.png ${PROJECT_SOURCE_DIR}/docs/panel-cfg-author.png
    ${PROJECT_SOURCE_DIR}/docs/cockpit-learn.png ${PROJECT_SOURCE_DIR}/docs/window.png)
set(jetpanel_guide_names "")
foreach(guide ${jetpanel_guides} ${jetpanel_guide_pictures})
  get_filename_component(name ${guide} NAME)
  list(APPEND jetpanel_guide_names ${name})
endforeach()
find_program(JETPANEL_DOC_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(JETPANEL_DOC_PYTHON3 python3 REQUIRED)
set(jetpanel_doc_files ${jetpanel_doc_build}/changelog.gz)
foreach(guide ${jetpanel_guides})
  get_filename_component(name ${guide} NAME)
  add_custom_command(OUTPUT ${jetpanel_doc_build}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${jetpanel_doc_build}
    COMMAND ${JETPANEL_DOC_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/installed_doc.py ${guide} ${jetpanel_doc_build}/${name}
            ${jetpanel_guide_names}
    DEPENDS ${guide} ${PROJECT_SOURCE_DIR}/cmake/installed_doc.py
    VERBATIM)
  list(APPEND jetpanel_doc_files ${jetpanel_doc_build}/${name})
endforeach()

# panelhost(1).
find_program(JETPANEL_HELP2MAN help2man)
if(JETPANEL_HELP2MAN)
  set(jetpanel_man ${jetpanel_doc_build}/panelhost.1)
  # A cross build's panelhost does not run here: the native one's help is
  # the same text.
  set(jetpanel_help_host $<TARGET_FILE:panelhost>)
  if(CMAKE_CROSSCOMPILING)
    set(jetpanel_help_host ${JETPANEL_HOST_TOOLS}/panelhost)
  endif()
  add_custom_command(OUTPUT ${jetpanel_man}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${jetpanel_doc_build}
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/man_page.sh ${jetpanel_help_host}
            ${PROJECT_SOURCE_DIR}/packaging/panelhost.h2m ${jetpanel_man}
    COMMAND ${JETPANEL_GZIP} -9nf ${jetpanel_man}
    DEPENDS panelhost ${PROJECT_SOURCE_DIR}/cmake/man_page.sh ${PROJECT_SOURCE_DIR}/packaging/panelhost.h2m
    VERBATIM)
  list(APPEND jetpanel_doc_files ${jetpanel_man}.gz)
  install(FILES ${jetpanel_man}.gz DESTINATION share/man/man1)
else()
  message(WARNING "help2man is not installed: no panelhost(1), and the Debian package test fails "
                  "(scripts/setup.sh installs it)")
endif()
# The panels and the scenario, as installed.
file(GLOB jetpanel_examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/panels/*)
set(jetpanel_examples_build ${CMAKE_BINARY_DIR}/share/panels)
foreach(example ${jetpanel_examples})
  get_filename_component(name ${example} NAME)
  add_custom_command(OUTPUT ${jetpanel_examples_build}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${jetpanel_examples_build}
    COMMAND ${JETPANEL_DOC_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/installed_doc.py --example ${example}
            ${jetpanel_examples_build}/${name} ${jetpanel_guide_names}
    DEPENDS ${example} ${PROJECT_SOURCE_DIR}/cmake/installed_doc.py
    VERBATIM)
  list(APPEND jetpanel_doc_files ${jetpanel_examples_build}/${name})
  install(FILES ${jetpanel_examples_build}/${name} DESTINATION ${JETPANEL_INSTALL_DATA_DIR}/panels)
endforeach()
add_custom_target(docs ALL DEPENDS ${jetpanel_doc_files})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${jetpanel_doc_build}/changelog.gz
        DESTINATION share/doc/jetpanel)
foreach(guide ${jetpanel_guides})
  get_filename_component(name ${guide} NAME)
  install(FILES ${jetpanel_doc_build}/${name} DESTINATION share/doc/jetpanel)
endforeach()
install(FILES ${jetpanel_guide_pictures} DESTINATION share/doc/jetpanel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME jetpanel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR jetpanel)
set(CPACK_PACKAGE_CONTACT "jetpanel developers <developers@jetpanel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "instrument panel of a single-engine jet, drawn from its gauge modules")
# Lines of at most 80 columns (Debian's policy for the description).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "panelhost loads the jetpanel gauge modules, feeds them the aircraft's\n"
    "variables (from a scenario or a live FlightGear feed), draws them to PNG\n"
    "pictures, videos or a live page in the browser, and delivers clicks.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's architecture is the programs' (cpack would take the build
# machine's).
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries' packages from what the program links (dpkg-shlibdeps);
# the fonts the gauges' texts are drawn in are looked up at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, fonts-dseg")
# --video writes through ffmpeg.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
include(CPack)

# The package, built and installed into a scratch root, draws the installed
# panel with the installed program.
find_program(JETPANEL_DPKG_DEB dpkg-deb)
if(JETPANEL_TESTS AND JETPANEL_DPKG_DEB)
  add_test(NAME package.deb
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package_test.sh deb ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/package-test
            $<TARGET_FILE:panelhost> ${JETPANEL_MODULE_DIR})
  set_tests_properties(package.deb PROPERTIES TIMEOUT 300 RESOURCE_LOCK package FIXTURES_SETUP deb)
  add_test(NAME package.lintian COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package_test.sh lintian
                                        ${CMAKE_BINARY_DIR}/package-test)
  set_tests_properties(package.lintian PROPERTIES TIMEOUT 300 RESOURCE_LOCK package FIXTURES_REQUIRED deb
                       SKIP_RETURN_CODE 77)
endif()
# scripts/package.sh's archive, where the build makes the .gau files.
if(JETPANEL_TESTS AND JETPANEL_WINDOWS)
  add_test(NAME package.zip
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package_test.sh zip ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/package-zip-test
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(package.zip PROPERTIES TIMEOUT 120 RESOURCE_LOCK package
                       ENVIRONMENT "JETPANEL_LOGS=${CMAKE_BINARY_DIR}/package-zip-test-logs")
endif()
