/*
 * Starts a program with its output and error on one pipe, reads that pipe to its end on the
 * calling thread, and then collects the exit status. The Windows and POSIX branches follow the
 * same order: make the pipe, start the child, close our copy of the write end, drain, wait.
 * Draining comes before waiting because a child that fills the pipe blocks until someone reads. A
 * failed start closes the pipe and throws through cannot_start, while a child that starts and then
 * fails is reported in the result.
 */
#include "dict/child_process.h"

#include "errors.h"
#include "fs/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// POSIX leaves this declaration to the program; passing it on gives the child our environment.
extern char** environ;
#endif

namespace sorvika {

namespace {

[[noreturn]] void cannot_start(const std::filesystem::path& program, const std::string& why) {
  throw OutputError("Cannot start " + in_quotes(path_to_utf8(program)) + ": " + why + ".");
}

#ifdef _WIN32

std::wstring wide(const std::string& utf8) {
  return path_from_utf8(utf8).wstring();
}

// One argument quoted as CommandLineToArgvW reads it back: backslashes
// double only before a quote.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  std::size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // The backslashes held back are written once the next character is known: a\b keeps its one,
    // while a\"b gets three before the quote, two for the backslash and one for the quote.
    line.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    line += c;
  }
  // Doubled because the closing quote follows: an argument ending in one backslash ends in two,
  // and the quote still closes it.
  line.append(slashes * 2, L'\\');
  line += L'"';
}

std::string last_error_text() {
  return "Windows error " + std::to_string(GetLastError());
}

#endif

}  // namespace

std::filesystem::path program_beside_us(const std::string& name) {
  const std::filesystem::path dir = executable_dir();
#ifdef _WIN32
  return dir / path_from_utf8(name + ".exe");
#else
  return dir / path_from_utf8(name);
#endif
}

ChildResult run_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::function<void(std::string_view)>& on_output) {
  ChildResult result;
  // The piece points into the read buffer, so on_output has it just for the length of the call.
  const auto take = [&](std::string_view piece) {
    result.output.append(piece);
    if (on_output) on_output(piece);
  };
#ifdef _WIN32
  std::wstring line;
  // The program's own name comes first, as argv[0], and the arguments follow it.
  append_quoted(line, os_path(program).wstring());
  for (const auto& a : args) {
    line += L' ';
    append_quoted(line, wide(a));
  }
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) cannot_start(program, last_error_text());
  // The pipe was made with both ends inheritable; the child needs just the write end.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, hence the mutable line.data(). Handle
  // inheritance has to be on for the three standard handles to reach the child.
  const BOOL started =
      CreateProcessW(os_path(program).wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                     &process);
  // Read before the CloseHandle calls, which may replace the last error.
  const std::string start_error = started ? std::string() : last_error_text();
  // While we hold a write end the pipe never reports its end, and the read loop would not finish.
  CloseHandle(write_end);
  if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
  if (!started) {
    CloseHandle(read_end);
    cannot_start(program, start_error);
  }
  CloseHandle(process.hThread);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    take(std::string_view(buffer, got));
  }
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  // A crash ends a Windows process with its exception code (0xC...).
  result.exited = code < 0xC0000000u;
  result.status = static_cast<int>(code);
#else
  int fds[2];
  // Close-on-exec keeps both pipe ends out of the child; the copies that dup2 makes as descriptors
  // 1 and 2 do not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) cannot_start(program, std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<std::string> strings;
  strings.push_back(path_to_utf8(program));
  strings.insert(strings.end(), args.begin(), args.end());
  // These pointers lead into strings, which must not change from here until the spawn.
  std::vector<char*> argv;
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno, so spawned itself goes to
  // strerror below.
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // As long as this end is open here, read would never return 0.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    cannot_start(program, std::strerror(spawned));
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fds[0], buffer, sizeof buffer);
    if (got > 0) {
      take(std::string_view(buffer, static_cast<std::size_t>(got)));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exited = WIFEXITED(status);
  // A child killed by signal 9 gives exited false and status 9.
  result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
#endif
  return result;
}

}  // namespace sorvika
