# Installation and the Debian package.
#
#   cmake --install BUILD --prefix PREFIX   bin/git-client, the desktop entry,
#                                           icons, AppStream metainfo, man page
#   cpack --config BUILD/CPackConfig.cmake  git-client_<version>_<arch>.deb
#                                           (scripts/package does both and checks)
include(GNUInstallDirs)

set(GIT_CLIENT_APP_ID so.pexa.git-client)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

if(TARGET git-client)
  install(TARGETS git-client RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${packaging_dir}/${GIT_CLIENT_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging_dir}/${GIT_CLIENT_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging_dir}/icons/${GIT_CLIENT_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256 512)
  install(FILES ${packaging_dir}/icons/hicolor/${size}x${size}/apps/${GIT_CLIENT_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Man pages are installed compressed, as Debian does; gzip -n keeps the file
# the same from one build to the next.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_page_gz ${CMAKE_BINARY_DIR}/packaging/git-client.1.gz)
add_custom_command(
  OUTPUT ${man_page_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${GZIP_PROGRAM} -9nc ${packaging_dir}/git-client.1 > ${man_page_gz}
  DEPENDS ${packaging_dir}/git-client.1
  COMMENT "Compressing the man page"
  VERBATIM)
add_custom_target(git_client_man_page ALL DEPENDS ${man_page_gz})
install(FILES ${man_page_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence terms (machine-readable) and the package's changelog, where
# Debian policy puts them; the changelog compressed as the man page is.
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${GZIP_PROGRAM} -9nc ${packaging_dir}/changelog > ${changelog_gz}
  DEPENDS ${packaging_dir}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(git_client_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${packaging_dir}/copyright ${changelog_gz}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/git-client)

# The Debian package. The shared libraries the program links come from
# dpkg-shlibdeps (Qt's xcb and offscreen platform plugins ship in libqt6gui6);
# what it loads at run time without linking is named here: the fonts it draws
# with. git runs the user's credential helpers; the SSH agent comes with
# openssh-client.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME git-client)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Git Client developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for Git repositories")
set(CPACK_PACKAGE_DESCRIPTION "A native desktop client for one local Git repository: working changes with
per-file diffs (unified or side by side, syntax-coloured), history with a
lane graph, branches, tags, stashes and remotes; staging of files and single
hunks, commits, branches, stashes, and fetch, fast-forward pull and push over
HTTPS and SSH. A running window can be driven through a per-user automation
socket.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Git Client maintainers <maintainers@git-client.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION vcs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-inter, fonts-jetbrains-mono")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "git")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "openssh-client")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Only the program's own component: nothing of the test or benchmark targets.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
