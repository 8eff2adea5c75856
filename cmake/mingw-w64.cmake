# Cross build for Windows x86-64 with Debian's MinGW-w64 (g++ 12, POSIX
# threads). The libraries Debian ships no MinGW build of are built from their
# Debian source packages by scripts/build-windows into NUVREL_WINDOWS_PREFIX,
# which also holds an include folder with only the header-only libraries
# taken from Debian's own headers: /usr/include itself must never be on the
# include path, or glibc's headers would shadow the Windows ones.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT NUVREL_WINDOWS_PREFIX)
  get_filename_component(NUVREL_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps" ABSOLUTE)
endif()
set(NUVREL_WINDOWS_PREFIX "${NUVREL_WINDOWS_PREFIX}" CACHE PATH "Prefix of the libraries built for Windows")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${NUVREL_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config answers for the Windows prefix only, never for Debian's own
# libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${NUVREL_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
