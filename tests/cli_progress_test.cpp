// sorvika-tag's progress: one line redrawn in place when standard error is
// a terminal (a pseudo-terminal here), the per-file lines otherwise.
#ifndef _WIN32

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

struct Printed {
  int status = -1;
  std::string err;
};

// Runs sorvika-tag with `args`, its standard error a pseudo-terminal or a
// pipe, and returns what it printed there.
Printed run_with_stderr(bool terminal, const std::vector<std::string>& args) {
  int reader = -1, writer = -1;
  if (terminal) {
    if (openpty(&reader, &writer, nullptr, nullptr, nullptr) != 0) return {};
  } else {
    int ends[2];
    if (pipe(ends) != 0) return {};
    reader = ends[0];
    writer = ends[1];
  }
  std::vector<std::string> argv_text = {SORVIKA_TAG_EXE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(writer, STDERR_FILENO);
    close(reader);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(writer);
  Printed printed;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(reader, buffer, sizeof buffer);
    if (n > 0) {
      printed.err.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of the pipe; EIO once the terminal's other end is gone
    }
  }
  close(reader);
  int status = 0;
  waitpid(child, &status, 0);
  printed.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return printed;
}

TEST(SorvikaTagProgress, RedrawsOneLineOnATerminalAndListsFilesOtherwise) {
  test::TempDir dir;
  dir.write("a.txt", test::cat_lines(2000));
  dir.write("b.txt", "猫");
  dir.write("c.txt", "");
  const std::vector<std::string> args = {
      "--dicdir", SORVIKA_TINYDIC, "seg", dir.utf8() + "/a.txt",
      dir.utf8() + "/b.txt", dir.utf8() + "/c.txt"};

  // A terminal turns "\n" into "\r\n" on the way out.
  const Printed on_terminal = run_with_stderr(true, args);
  EXPECT_EQ(on_terminal.status, 0) << on_terminal.err;
  EXPECT_EQ(on_terminal.err.find("......"), std::string::npos) << on_terminal.err;
  const std::string last_line = "\rTagging: 100%, 3 of 3 files";
  const std::size_t last = on_terminal.err.rfind(last_line);
  ASSERT_NE(last, std::string::npos) << on_terminal.err;
  // Drawn in place: nothing but redraws before it, then the line ends and
  // the usual last word follows.
  EXPECT_EQ(on_terminal.err.substr(0, 10), "\rTagging: ") << on_terminal.err;
  EXPECT_EQ(on_terminal.err.substr(0, last).find('\n'), std::string::npos)
      << on_terminal.err;
  const std::string after = on_terminal.err.substr(last + last_line.size());
  EXPECT_NE(after.find("\r\nTagging complete.\r\n"), std::string::npos) << after;

  const Printed on_pipe = run_with_stderr(false, args);
  EXPECT_EQ(on_pipe.status, 0) << on_pipe.err;
  EXPECT_EQ(on_pipe.err, "Tagging " + dir.utf8() + "/a.txt......\nTagging " +
                             dir.utf8() + "/b.txt......\nTagging " + dir.utf8() +
                             "/c.txt......\nTagging complete.\n");
}

// A failure on a terminal (a file that is not there): the progress line ends before the message, which
// stands on a line of its own.
TEST(SorvikaTagProgress, FailureMessageStartsOnItsOwnLine) {
  test::TempDir dir;
  dir.write("a.txt", test::cat_lines(10));
  const Printed printed = run_with_stderr(
      true, {"--dicdir", SORVIKA_TINYDIC, "--jobs", "1", "seg",
             dir.utf8() + "/a.txt", dir.utf8() + "/gone.txt"});
  EXPECT_EQ(printed.status, 1) << printed.err;
  EXPECT_NE(printed.err.find("\r\nsorvika-tag: "), std::string::npos) << printed.err;
  EXPECT_EQ(printed.err.find("Tagging complete."), std::string::npos) << printed.err;
}

}  // namespace

#endif
