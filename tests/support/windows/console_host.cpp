// A Windows program that starts another the ways a Windows desktop does, for
// the black-box tests of the console set-up (tests/e2e/windows_console_test):
// Wine, started on a pseudo-terminal, gives this host a console, and the
// program it starts shows on that terminal whenever it writes to the console.
//
//   console_host [--detach] [--no-console] [--stdout FILE] [--stderr FILE]
//                [--end-on-key] -- PROGRAM [ARGS...]
//
//   --detach      the program starts without a console (DETACHED_PROCESS), as
//                 from a program that has none to give;
//   --no-console  the host gives its own console up first, so that the
//                 program has no parent console to attach to;
//   --stdout F, --stderr F
//                 that stream of the program goes to file F; once either is
//                 given, the streams not given lead nowhere (no handle);
//   --end-on-key  a key pressed on the console ends the program (the host
//                 started it and ends it by its handle), for programs that
//                 would otherwise go on for a while.
//
// The host exits with the program's exit code, 200 when a key ended it, and
// 100 when it could not start it. Copied under another name (explorer.exe)
// it is the parent that name stands for.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int k_cannot_start = 100;
constexpr int k_ended_by_key = 200;

struct Options {
  bool detach = false;
  bool no_console = false;
  bool end_on_key = false;
  std::wstring stdout_file;
  std::wstring stderr_file;
  std::vector<std::wstring> command;
};

/// One word of a command line as the C runtime splits it again.
std::wstring quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote, and the quote itself, are escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

bool parse(int argc, wchar_t** argv, Options& options) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::wstring word = argv[i];
    if (word == L"--") break;
    if (word == L"--detach") {
      options.detach = true;
    } else if (word == L"--no-console") {
      options.no_console = true;
    } else if (word == L"--end-on-key") {
      options.end_on_key = true;
    } else if ((word == L"--stdout" || word == L"--stderr") && i + 1 < argc) {
      (word == L"--stdout" ? options.stdout_file : options.stderr_file) = argv[++i];
    } else {
      return false;
    }
  }
  for (++i; i < argc; ++i) options.command.emplace_back(argv[i]);
  return !options.command.empty();
}

HANDLE inheritable_file(const std::wstring& path) {
  if (path.empty()) return nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

/// Waits for the program's end, or for a key when asked to end it then.
int wait_for(HANDLE process, bool end_on_key) {
  HANDLE input = end_on_key ? ::GetStdHandle(STD_INPUT_HANDLE) : nullptr;
  if (input != nullptr && input != INVALID_HANDLE_VALUE) {
    ::FlushConsoleInputBuffer(input);
    for (;;) {
      const HANDLE both[] = {process, input};
      const DWORD which = ::WaitForMultipleObjects(2, both, FALSE, INFINITE);
      if (which != WAIT_OBJECT_0 + 1) break;
      INPUT_RECORD record{};
      DWORD got = 0;
      if (::ReadConsoleInputW(input, &record, 1, &got) && got == 1 && record.EventType == KEY_EVENT &&
          record.Event.KeyEvent.bKeyDown) {
        ::TerminateProcess(process, k_ended_by_key);
        ::WaitForSingleObject(process, INFINITE);
        return k_ended_by_key;
      }
    }
  }
  ::WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fputs("usage: console_host [--detach] [--no-console] [--stdout FILE] [--stderr FILE] [--end-on-key] -- "
               "PROGRAM [ARGS...]\n",
               stderr);
    return k_cannot_start;
  }
  std::wstring line;
  for (const auto& word : options.command) line += (line.empty() ? L"" : L" ") + quoted(word);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  const bool redirected = !options.stdout_file.empty() || !options.stderr_file.empty();
  if (redirected) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = inheritable_file(options.stdout_file);
    startup.hStdError = inheritable_file(options.stderr_file);
    if (startup.hStdOutput == INVALID_HANDLE_VALUE || startup.hStdError == INVALID_HANDLE_VALUE) {
      return k_cannot_start;
    }
  }
  if (options.no_console) ::FreeConsole();
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, redirected, options.detach ? DETACHED_PROCESS : 0,
                        nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "console_host: cannot start the program (error %lu)\n", ::GetLastError());
    return k_cannot_start;
  }
  ::CloseHandle(process.hThread);
  if (startup.hStdOutput != nullptr) ::CloseHandle(startup.hStdOutput);
  if (startup.hStdError != nullptr) ::CloseHandle(startup.hStdError);
  const int code = wait_for(process.hProcess, options.end_on_key);
  ::CloseHandle(process.hProcess);
  return code;
}
