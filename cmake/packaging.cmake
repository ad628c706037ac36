# Installing panelhost, and its Debian package (CPack):
#
#   bin/panelhost                       the host, the live page built in
#   lib/jetpanel/modules/*.so           the native gauge modules
#   share/jetpanel/panels/              the panels and the demo flight
#   share/jetpanel/flightgear/          FlightGear's protocol file
#   share/doc/jetpanel/                 the README
#
# The installed panels name ../build/modules, which does not exist there:
# an installed panelhost then loads from ../lib/jetpanel/modules beside
# itself (moduleFolderFor in the host), so the paths below must stay
# together.
#   cpack --config build/CPackConfig.cmake -B dist   (scripts/package.sh)
# writes dist/jetpanel_VERSION_amd64.deb.

set(JETPANEL_INSTALL_MODULE_DIR lib/jetpanel/modules)
set(JETPANEL_INSTALL_DATA_DIR share/jetpanel)

install(TARGETS panelhost RUNTIME DESTINATION bin)
get_property(jetpanel_install_modules GLOBAL PROPERTY JETPANEL_MODULES)
install(TARGETS ${jetpanel_install_modules} LIBRARY DESTINATION ${JETPANEL_INSTALL_MODULE_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/panels/ DESTINATION ${JETPANEL_INSTALL_DATA_DIR}/panels)
install(FILES ${PROJECT_SOURCE_DIR}/flightgear/jetpanel.xml DESTINATION ${JETPANEL_INSTALL_DATA_DIR}/flightgear)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/jetpanel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME jetpanel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR jetpanel)
set(CPACK_PACKAGE_CONTACT "jetpanel developers <jetpanel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "instrument panel of a single-engine jet, drawn from its gauge modules")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "panelhost loads the jetpanel gauge modules, feeds them the aircraft's variables (from a scenario or a live\n"
    "FlightGear feed), draws them to PNG pictures, videos or a live page in the browser, and delivers clicks.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/jetpanel")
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
  set_tests_properties(package.deb PROPERTIES TIMEOUT 300 RESOURCE_LOCK package)
endif()
# scripts/package.sh's archive, where the build makes the .gau files.
if(JETPANEL_TESTS AND JETPANEL_WINDOWS)
  add_test(NAME package.zip
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package_test.sh zip ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/package-zip-test
            ${PROJECT_SOURCE_DIR})
  set_tests_properties(package.zip PROPERTIES TIMEOUT 120 RESOURCE_LOCK package
                       ENVIRONMENT "JETPANEL_LOGS=${CMAKE_BINARY_DIR}/package-zip-test-logs")
endif()
