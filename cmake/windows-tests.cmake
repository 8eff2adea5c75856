# The test binary of the Windows build, nuvrel_tests.exe, run under Wine by
# scripts/test-windows. It holds the unit and in-process tests that need no
# POSIX-only test support; the black-box tests of nuvrelcli.exe run from the
# Linux test binary instead, with the Windows executable under Wine against
# the same Linux peers.
#
# Left out here, and why:
# - terminals, pipes and child processes of the test support (pseudo-
#   terminals, posix_spawn, pipes as standard input): the cmd_* tests and
#   command_groups (the command harness), banner, platform, line_reader;
# - POSIX file modes, umask, fork, resource limits and inode identities:
#   files, context, history, export_zip, file_syncer, guid_lookup,
#   sync_workspace, sync_interrupted, workspace_states;
# - run-time loading of Debian's shared libraries, which the Windows build
#   links in or does without: zip_loader, readline_loader;
# - glibc's allocator statistics: fault; a port held by a POSIX socket:
#   tool_client.
set(NUVREL_WINDOWS_SKIPPED_TESTS
  cli/cmd_journal cli/cmd_line cli/cmd_plugin cli/cmd_property cli/cmd_run cli/cmd_search cli/cmd_theme
  cli/command_groups term/banner base/platform hub/line_reader
  base/files cli/context shell/history archive/export_zip mirror/file_syncer mirror/guid_lookup
  mirror/sync_workspace mirror/sync_interrupted mirror/workspace_states
  base/zip_loader base/readline_loader
  hub/fault client/tool_client)

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

set(test_sources)
foreach(layer IN LISTS NUVREL_LAYERS)
  file(GLOB t CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${layer}/*_test.cpp)
  list(APPEND test_sources ${t})
endforeach()
foreach(skipped IN LISTS NUVREL_WINDOWS_SKIPPED_TESTS)
  list(REMOVE_ITEM test_sources ${CMAKE_SOURCE_DIR}/src/${skipped}_test.cpp)
endforeach()
# The test support that drives terminals, child processes and POSIX sockets.
set(NUVREL_WINDOWS_SKIPPED_SUPPORT
  child_env child_process command_harness find_tool heap_usage hub_process node_peer pty_process
  reserved_port run_binary shell_session)
file(GLOB support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
foreach(skipped IN LISTS NUVREL_WINDOWS_SKIPPED_SUPPORT)
  list(REMOVE_ITEM support ${CMAKE_SOURCE_DIR}/tests/support/${skipped}.cpp)
endforeach()

add_executable(nuvrel_tests ${test_sources} ${support})
target_include_directories(nuvrel_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(nuvrel_tests PRIVATE nuvrel_core gtest gtest_main gmock)
target_link_options(nuvrel_tests PRIVATE -static)
target_compile_definitions(nuvrel_tests PRIVATE
  NUVREL_BINARY="$<TARGET_FILE:nuvrelcli>" NUVREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(nuvrel_tests nuvrelcli)

# The host that starts nuvrelcli.exe the ways a Windows desktop does (without
# a console, with redirected streams, from a parent named explorer.exe), for
# the black-box console tests that the Linux test binary runs under Wine.
add_executable(console_host ${CMAKE_SOURCE_DIR}/tests/support/windows/console_host.cpp)
target_link_libraries(console_host PRIVATE nuvrel_options)
target_link_options(console_host PRIVATE -static -municode)
add_dependencies(nuvrel_tests console_host)
