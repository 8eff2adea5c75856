# The libraries of the Windows build (see cmake/mingw-w64.cmake): the same
# targets the Linux build finds in Debian's packages, made from the prefix
# that scripts/build-windows fills. Everything is linked statically, so the
# executable needs no DLL beside it.
set(NUVREL_WINDOWS_INCLUDE "${NUVREL_WINDOWS_PREFIX}/include")
if(NOT EXISTS "${NUVREL_WINDOWS_INCLUDE}/boost/version.hpp")
  message(FATAL_ERROR "${NUVREL_WINDOWS_PREFIX} is not ready: run scripts/build-windows")
endif()

# Header-only: Boost (Asio and Beast compiled once in src/base/asio_impl.cpp,
# JSON in src/base/boost_json_impl_windows.cpp), {fmt} and CLI11.
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${NUVREL_WINDOWS_INCLUDE}"
  # Windows 10 and later; Asio's IOCP back end; no min/max macros.
  INTERFACE_COMPILE_DEFINITIONS "_WIN32_WINNT=0x0A00;WIN32_LEAN_AND_MEAN;NOMINMAX"
  INTERFACE_LINK_LIBRARIES "ws2_32;mswsock;bcrypt;shell32")
add_library(Boost::json INTERFACE IMPORTED)
set_target_properties(Boost::json PROPERTIES INTERFACE_LINK_LIBRARIES Boost::headers)
add_library(fmt::fmt-header-only INTERFACE IMPORTED)
set_target_properties(fmt::fmt-header-only PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${NUVREL_WINDOWS_INCLUDE}" INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${NUVREL_WINDOWS_INCLUDE}")

# Static archives: their headers must not declare the functions dllimport.
foreach(lib IN ITEMS sodium:SODIUM_STATIC utf8proc:UTF8PROC_STATIC zip:ZIP_STATIC z:)
  string(REPLACE ":" ";" parts "${lib}")
  list(GET parts 0 name)
  list(LENGTH parts n)
  find_library(NUVREL_${name}_ARCHIVE NAMES lib${name}.a PATHS "${NUVREL_WINDOWS_PREFIX}/lib" NO_DEFAULT_PATH REQUIRED)
  add_library(nuvrel_${name} STATIC IMPORTED)
  set_target_properties(nuvrel_${name} PROPERTIES
    IMPORTED_LOCATION "${NUVREL_${name}_ARCHIVE}" INTERFACE_INCLUDE_DIRECTORIES "${NUVREL_WINDOWS_INCLUDE}")
  list(GET parts 1 define)
  if(define)
    set_target_properties(nuvrel_${name} PROPERTIES INTERFACE_COMPILE_DEFINITIONS ${define})
  endif()
endforeach()
set_target_properties(nuvrel_zip PROPERTIES INTERFACE_LINK_LIBRARIES "nuvrel_z;advapi32")
set_target_properties(nuvrel_sodium PROPERTIES INTERFACE_LINK_LIBRARIES advapi32)
