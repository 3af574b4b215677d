# `make package`: a Debian package of zelk made by CPack. /usr/bin/zelk and the application
# it starts (/usr/libexec/zelk/zelk-app), a desktop entry,
# the icons in the hicolor theme, the README and the copyright file; the dependencies come
# from the shared libraries the executable links (dpkg-shlibdeps). Linux only: macOS gets
# Zelk.app instead.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT TARGET zelk)
  return()
endif()
include(GNUInstallDirs)

set(ZELK_APP_ID dev.vantor.zelk) # the desktop entry's name and the icons'
set(zelk_packaging ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS zelk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET zelk_app) # the application, which /usr/bin/zelk becomes (app/CMakeLists.txt)
  install(TARGETS zelk_app RUNTIME DESTINATION ${ZELK_APP_INSTALL_DIR})
endif()
install(FILES ${zelk_packaging}/${ZELK_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(icon IN ITEMS "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps
          RENAME ${ZELK_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/icons/app-icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${ZELK_APP_ID}.svg)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${zelk_packaging}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(ZELK_PACKAGE_MAINTAINER "Zelk developers <zelk@vantor.dev>" CACHE STRING
    "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shows what your AI coding assistants cost")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # zelk_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZELK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The text under the summary line; CPack indents it as the control file wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Zelk lives in the tray: its title is today's cost; a click shows today, this
month, one line per tool and 14 days of bars; a dashboard shows 30 or 90 days by
model and by project. It reads the logs of Claude Code and Codex, fetches billed
Cursor usage with your own cookie and prices every request. No usage data leaves
the machine. zelk report prints the same figures in a terminal.")
include(CPack)

if(ZELK_BUILD_TESTS)
  # Builds the package, unpacks it and runs what it holds (tests/package/deb_test.sh).
  add_test(NAME package.deb
           COMMAND ${PROJECT_SOURCE_DIR}/tests/package/deb_test.sh ${CMAKE_BINARY_DIR}
                   $<TARGET_FILE:zelk> ${PROJECT_SOURCE_DIR}/tests/app/fixtures/home)
  set_tests_properties(package.deb PROPERTIES LABELS package TIMEOUT 900)
endif()
