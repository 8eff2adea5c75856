/*
 * Converts between UTF-8 and the UTF-16 of the Windows API, and turns Windows error codes into
 * errno values or readable text. With errno set this way, code written for POSIX errors can handle
 * Windows failures too. Both helpers that read the thread's last error need to run straight after
 * the failed call, before another API call replaces it.
 */
#include "base/wide_text_windows.h"

#include <winsock2.h>
#include <windows.h>

#include <cerrno>

namespace nuvrel::base::windows {

std::wstring widen(std::string_view utf8) {
  // A length of 0 makes the API call fail, so empty input returns early.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // The first call only measures and the second fills the buffer. As the length is passed
  // explicitly, no terminating null is counted: "é" is 2 bytes in and 1 wide character out.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

// Win32 and Winsock codes share one switch because their numbers do not overlap. Several codes can
// fold into one errno, so the exact cause is lost: a file locked by another process reads as
// EACCES, just like a missing permission.
void set_errno_from(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_DIR_NOT_EMPTY:
      errno = ENOTEMPTY;
      break;
    case ERROR_DIRECTORY:
      errno = ENOTDIR;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      errno = EINVAL;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      break;
    case ERROR_TOO_MANY_OPEN_FILES:
      errno = EMFILE;
      break;
    case ERROR_NOT_SAME_DEVICE:
      errno = EXDEV;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      errno = ENAMETOOLONG;
      break;
    case ERROR_CANT_RESOLVE_FILENAME:
      errno = ELOOP;
      break;
    case ERROR_OPERATION_ABORTED:  // also WSA_OPERATION_ABORTED
      errno = ECANCELED;
      break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      errno = EPIPE;
      break;
    case WSAECONNREFUSED:
    case ERROR_CONNECTION_REFUSED:
      errno = ECONNREFUSED;
      break;
    case WSAECONNRESET:
    case ERROR_NETNAME_DELETED:
      errno = ECONNRESET;
      break;
    case WSAECONNABORTED:
    case ERROR_CONNECTION_ABORTED:
      errno = ECONNABORTED;
      break;
    case WSAETIMEDOUT:
    case ERROR_SEM_TIMEOUT:
      errno = ETIMEDOUT;
      break;
    case WSAEADDRINUSE:
      errno = EADDRINUSE;
      break;
    case WSAEADDRNOTAVAIL:
      errno = EADDRNOTAVAIL;
      break;
    case WSAENETUNREACH:
      errno = ENETUNREACH;
      break;
    case WSAEHOSTUNREACH:
      errno = EHOSTUNREACH;
      break;
    case WSAENOTCONN:
      errno = ENOTCONN;
      break;
    case WSAEWOULDBLOCK:
      errno = EWOULDBLOCK;
      break;
    case WSAEINTR:
      errno = EINTR;
      break;
    case WSAEMFILE:
      errno = EMFILE;
      break;
    case WSAEACCES:
      errno = EACCES;
      break;
    case WSAEINVAL:
      errno = EINVAL;
      break;
    case WSAEMSGSIZE:
      errno = EMSGSIZE;
      break;
    case WSAESHUTDOWN:
      errno = EPIPE;
      break;
    // Unlisted codes become EIO, and so does 0, so call this only after a real failure.
    default:
      errno = EIO;
      break;
  }
}

void set_errno_from_last_error() { set_errno_from(::GetLastError()); }

std::string last_error_text() {
  // Read first, since the calls below may change the last error.
  const DWORD code = ::GetLastError();
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast; LocalFree releases it.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || text == nullptr) return "error " + std::to_string(code);
  std::string out = narrow(std::wstring_view(text, n));
  ::LocalFree(text);
  // System messages usually end in a full stop and a line break, which would spoil a longer
  // message: "Access is denied.\r\n" becomes "Access is denied".
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out;
}

}  // namespace nuvrel::base::windows
