# What `cmake --install` puts where Debian expects it, and the Debian package
# CPack builds from it (scripts/package): the program, its manual page and
# shell completions, a systemd user unit for the headless hub, and the
# documentation. The manual page and the completions are written at build
# time by nuvrel_gen_docs from the program's own command tree.
include(GNUInstallDirs)

set(NUVREL_PACKAGE_MAINTAINER "Nuvrel developers <dev@nuvrel.com>" CACHE STRING
    "Maintainer field of the Debian package and its changelog")

# Versions: 0.4.0-<stamp> for the program; for Debian 0.4.0+<stamp>, which
# sorts after 0.4.0 and by stamp, or 0.4.0~dev, which sorts before it.
if(NUVREL_BUILD_TIME)
  set(NUVREL_VERSION_STRING "${PROJECT_VERSION}-${NUVREL_BUILD_TIME}")
  set(NUVREL_DEB_VERSION "${PROJECT_VERSION}+${NUVREL_BUILD_TIME}")
else()
  set(NUVREL_VERSION_STRING "${PROJECT_VERSION}-dev")
  set(NUVREL_DEB_VERSION "${PROJECT_VERSION}~dev")
endif()
# Dates honour SOURCE_DATE_EPOCH, which scripts/package sets from the commit.
string(TIMESTAMP NUVREL_DOC_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP NUVREL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# The manual page and the completions.
set(NUVREL_DOCS_DIR "${CMAKE_BINARY_DIR}/docs")
set(NUVREL_DOCS
    "${NUVREL_DOCS_DIR}/nuvrelcli.1" "${NUVREL_DOCS_DIR}/nuvrelcli.1.gz" "${NUVREL_DOCS_DIR}/nuvrelcli.bash"
    "${NUVREL_DOCS_DIR}/_nuvrelcli" "${NUVREL_DOCS_DIR}/nuvrelcli.fish")
add_executable(nuvrel_gen_docs src/app/gen_docs_main.cpp)
target_link_libraries(nuvrel_gen_docs PRIVATE nuvrel_core)
add_custom_command(
  OUTPUT ${NUVREL_DOCS}
  COMMAND ${CMAKE_COMMAND} -E make_directory "${NUVREL_DOCS_DIR}"
  COMMAND nuvrel_gen_docs nuvrelcli "${NUVREL_DOC_DATE}" "${NUVREL_DOCS_DIR}"
  # Debian ships manual pages compressed, without name or time stamp.
  COMMAND gzip -9nkf "${NUVREL_DOCS_DIR}/nuvrelcli.1"
  DEPENDS nuvrel_gen_docs
  COMMENT "Generating the manual page and shell completions from the command tree"
  VERBATIM)
add_custom_target(nuvrel_docs ALL DEPENDS ${NUVREL_DOCS})

# The package's changelog, which Debian requires even of a single build.
configure_file(packaging/changelog.in "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
add_custom_command(
  OUTPUT "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
  COMMAND gzip -9nkf "${CMAKE_BINARY_DIR}/packaging/changelog"
  DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog"
  VERBATIM)
add_custom_target(nuvrel_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog.gz")

install(TARGETS nuvrelcli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${NUVREL_DOCS_DIR}/nuvrelcli.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES "${NUVREL_DOCS_DIR}/nuvrelcli.bash"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME nuvrelcli)
install(FILES "${NUVREL_DOCS_DIR}/_nuvrelcli" DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES "${NUVREL_DOCS_DIR}/nuvrelcli.fish" DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES README.md packaging/copyright "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The unit names the program by its installed path, which is known only when
# installing (`cmake --install --prefix` may change it).
install(CODE "
  set(NUVREL_INSTALL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/nuvrelcli.service.in\"
                 \"${CMAKE_BINARY_DIR}/packaging/unit/nuvrelcli.service\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/packaging/unit/nuvrelcli.service\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\")
")

# libzip and readline are opened at run time, so dpkg-shlibdeps cannot see
# them: depend on their packages as their shlibs files say (libzip.so.4 is in
# libzip4, libreadline.so.8 in libreadline8).
function(nuvrel_runtime_depends out_var soname)
  string(REGEX REPLACE "^lib(.*)\\.so\\.([0-9]+)$" "lib\\1\\2" package "${soname}")
  set(depends "${package}")
  execute_process(
    COMMAND dpkg-query --control-show "${package}" shlibs
    OUTPUT_VARIABLE shlibs RESULT_VARIABLE shlibs_status ERROR_QUIET)
  # A shlibs line reads "libzip 4 libzip4 (>= 1.7.3)".
  string(REGEX REPLACE "\\.so\\.([0-9]+)$" " \\1 " key "${soname}")
  string(REPLACE "\n" ";" shlibs "${shlibs}")
  foreach(line IN LISTS shlibs)
    string(FIND "${line}" "${key}" at)
    if(shlibs_status EQUAL 0 AND at EQUAL 0)
      string(LENGTH "${key}" key_length)
      string(SUBSTRING "${line}" ${key_length} -1 depends)
    endif()
  endforeach()
  set(${out_var} "${depends}" PARENT_SCOPE)
endfunction()
nuvrel_runtime_depends(NUVREL_LIBZIP_DEPENDS "${LIBZIP_SONAME}")
nuvrel_runtime_depends(NUVREL_READLINE_DEPENDS "${READLINE_SONAME}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nuvrelcli)
set(CPACK_PACKAGE_VERSION "${NUVREL_DEB_VERSION}")
set(CPACK_PACKAGE_CONTACT "${NUVREL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${NUVREL_LIBZIP_DEPENDS}, ${NUVREL_READLINE_DEPENDS}")
# CPack indents the lines and marks the empty one as a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "MCP server for AI agents and command line for the Nuvrel web app
nuvrelcli runs on the desktop beside the Nuvrel web app. Started without a
command it is the local hub: an MCP server on 127.0.0.1 through which AI
agents call the tools of the web app's browser tabs, which connect to it
over a local WebSocket.

Its commands reach the same tools from a terminal (workspaces,
collections, pages, tasks, journals, search, properties, plugins, themes),
decrypt and encrypt the web app's export archives, and let stdio-only MCP
clients reach the hub. A systemd user unit runs the hub in the background.")
include(CPack)
