# The Debian package ombrevo-desktop_<version>_<arch>.deb (`cpack` in the build folder, or
# scripts/package.sh): the executable and the scenario media in /usr/lib/ombrevo-desktop (the
# media in the "scenarios" and "scenario-thumbs" folders beside the executable, where the media
# locator looks), the launcher /usr/bin/ombrevo-desktop, the desktop entry, the hicolor icons, the
# manual page and the documents Debian asks for. Dependencies come from the shared libraries the
# executable links (dpkg-shlibdeps) plus the two Qt pieces that are loaded, not linked.
set(app_dir lib/ombrevo-desktop)
set(linux_dir ${PROJECT_SOURCE_DIR}/packaging/linux)
set(doc_dir share/doc/ombrevo-desktop)

install(TARGETS ombrevo ombrevo-invoke RUNTIME DESTINATION ${app_dir})
foreach(media scenarios scenario-thumbs)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/public/assets/${media} DESTINATION ${app_dir})
endforeach()
install(PROGRAMS ${linux_dir}/ombrevo-desktop DESTINATION bin)
install(FILES ${linux_dir}/ombrevo-desktop.desktop DESTINATION share/applications)
foreach(icon "32x32;32x32.png" "128x128;128x128.png" "256x256;128x128@2x.png")
  list(GET icon 0 size)
  list(GET icon 1 source)
  install(FILES ${PROJECT_SOURCE_DIR}/icons/${source} DESTINATION share/icons/hicolor/${size}/apps
    RENAME ombrevo-desktop.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/icons/icon.svg DESTINATION share/icons/hicolor/scalable/apps
  RENAME ombrevo-desktop.svg)

# The change log and the manual page carry the project's version (configured from project()).
# Debian wants them compressed, reproducibly (no name, no time).
set(compressed ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${compressed})
foreach(doc changelog ombrevo-desktop.1)
  configure_file(${linux_dir}/${doc}.in ${compressed}/${doc} @ONLY)
  execute_process(COMMAND gzip -9 -n -c ${compressed}/${doc} OUTPUT_FILE ${compressed}/${doc}.gz
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${linux_dir}/copyright ${compressed}/changelog.gz DESTINATION ${doc_dir})
install(FILES ${compressed}/ombrevo-desktop.1.gz DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ombrevo-desktop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ombrevo)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Ombrevo clinician desktop edition")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ombrevo Desktop team <desktop@ombrevo.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary first and indents these lines below it.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Ombrevo Desktop helps speech-language pathologists and behaviour therapists"
  "rehearse everyday spoken exchanges with a client: it keeps a local list of"
  "clients, plays one of 100 short scenario videos, records the client's answer"
  "with the camera and saves a combined practice video into that client's media"
  "folder. Everything stays on the computer.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The X11 platform plugin is loaded at run time, not linked. (The web engine's helper process,
# libqt6webenginecore6-bin, comes with the engine library's shlibs entry.)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
include(CPack)
