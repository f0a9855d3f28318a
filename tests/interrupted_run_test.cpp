// sorvika-tag cut short: killed (SIGKILL) part-way through many files, and
// out of room (a file size limit) part-way through an output. Every output
// must be the whole old file or the whole new one, every input untouched,
// and no temporary file may outlive the next run into the folder.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "fs/atomic_file.h"
#include "fs/paths.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test::read_bytes;

struct Exit {
  bool killed = false;  // by SIGKILL
  int status = -1;      // the exit status when it exited
  std::string err;
};

// sorvika-tag with the test dictionary, started in the background, its
// standard error read through a pipe (a file would fall under the size
// limit too). SIGXFSZ has its default action: the program must ignore it
// itself.
class TagProcess {
 public:
  explicit TagProcess(const std::vector<std::string>& args,
               std::optional<rlim_t> file_size_limit = std::nullopt) {
    std::vector<std::string> all = {SORVIKA_TAG_EXE, "--dicdir",
                                    SORVIKA_TINYDIC};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int err[2];
    if (::pipe(err) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(err[1], 2);
      ::close(err[0]);
      ::signal(SIGXFSZ, SIG_DFL);
      if (file_size_limit) {
        const rlimit limit{*file_size_limit, *file_size_limit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
      }
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(err[1]);
    err_ = err[0];
  }
  ~TagProcess() {
    if (pid_ > 0) kill();
    if (err_ >= 0) ::close(err_);
  }
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == 0) return true;
    record(status);
    return false;
  }
  Exit kill() { return signal(SIGKILL); }
  Exit signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
    return wait();
  }
  // Stops the process (SIGSTOP) and waits until it has stopped: then
  // nothing it does changes the folder. False when it ended first.
  bool stop() {
    if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WUNTRACED) != pid_) return false;
    if (WIFSTOPPED(status)) return true;
    record(status);
    return false;
  }
  void resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }
  Exit wait() {
    if (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, 0) == pid_) record(status);
      pid_ = -1;
    }
    if (err_ >= 0) {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(err_, buffer, sizeof buffer)) > 0) {
        exit_.err.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(err_);
      err_ = -1;
    }
    return exit_;
  }

 private:
  void record(int status) {
    pid_ = -1;
    exit_.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    exit_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid_ = -1;
  int err_ = -1;
  Exit exit_;
};

std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    // Wider than the writer's own pattern on purpose: anything it left.
    if (name.rfind(".sorvika-", 0) == 0) names.push_back(name);
  }
  return names;
}

ino_t inode_of(const fs::path& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Text the test dictionary knows, different for every file and line.
std::string corpus_text(int file, std::size_t lines) {
  const std::string words[] = {"AB", "C猫D", "E_FG", "猫A", "DBC", "Z"};
  std::string text;
  for (std::size_t j = 0; j < lines; ++j) {
    for (int w = 0; w < 12; ++w) text += words[(file + j + w) % 6];
    text += "\n";
  }
  return text;
}

// --- Killed part-way -------------------------------------------------------

constexpr int kFiles = 6;
// Outputs that exist before the run, with known content to find again.
const std::map<int, std::string> kSeeded = {
    {0, "old 0"}, {2, "old 2"}, {3, "old 3"}, {5, "old 5"}};

std::string input_name(int i) { return "in" + std::to_string(i) + ".txt"; }
std::string output_name(int i) { return "in" + std::to_string(i) + "_TAG.txt"; }

// The inputs, and the outputs a whole run gives them (made once).
struct Corpus {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

const Corpus& corpus() {
  static const Corpus made = [] {
    Corpus c;
    test::TempDir dir;
    std::vector<std::string> args = {"--jobs", "2", "tag3"};
    for (int i = 0; i < kFiles; ++i) {
      // The last file far the longest: with two workers, the others are done
      // long before it, so that "five done, the last being written" lasts.
      c.inputs.push_back(corpus_text(i, i == kFiles - 1 ? 48000 : 6000 + 500 * i));
      args.push_back(sorvika::path_to_utf8(dir.write(input_name(i), c.inputs[i])));
    }
    TagProcess run(args);
    const Exit e = run.wait();
    if (e.status != 0) throw std::runtime_error("reference run: " + e.err);
    for (int i = 0; i < kFiles; ++i) {
      c.outputs.push_back(read_bytes(dir / output_name(i)));
    }
    return c;
  }();
  return made;
}

struct KillCase {
  const char* what;
  unsigned jobs;
  int outputs_done;  // outputs replaced before the kill
};

class KilledRunTest : public testing::TestWithParam<KillCase> {};

TEST_P(KilledRunTest, LeavesWholeOutputsAndTheNextRunCleansUp) {
  const KillCase& c = GetParam();
  const Corpus& want = corpus();
  test::TempDir dir;
  std::vector<std::string> args = {"--jobs", std::to_string(c.jobs), "tag3"};
  std::map<int, ino_t> seeded_inode;
  for (int i = 0; i < kFiles; ++i) {
    args.push_back(sorvika::path_to_utf8(dir.write(input_name(i), want.inputs[i])));
    if (kSeeded.count(i)) {
      seeded_inode[i] = inode_of(dir.write(output_name(i), kSeeded.at(i)));
    }
  }
  const auto replaced = [&] {
    int n = 0;
    for (int i = 0; i < kFiles; ++i) {
      const ino_t now = inode_of(dir / output_name(i));
      if (now != 0 && (!seeded_inode.count(i) || now != seeded_inode[i])) ++n;
    }
    return n;
  };

  // Killed once that many outputs are in place and the next is being
  // written. What is seen is seen again with the process stopped, so that
  // the kill lands in that state and not a moment later.
  const auto ready = [&] {
    return replaced() >= c.outputs_done && !temporaries_in(dir.path()).empty();
  };
  TagProcess run(args);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool caught = false;
  while (!caught && run.running() && std::chrono::steady_clock::now() < give_up) {
    if (ready() && run.stop()) {
      caught = ready();
      if (!caught) run.resume();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  const Exit killed = run.kill();
  ASSERT_TRUE(caught) << "the run was never seen with " << c.outputs_done
                      << " outputs done and the next being written";
  EXPECT_TRUE(killed.killed) << killed.err;
  const std::vector<std::string> left = temporaries_in(dir.path());

  const auto check_files = [&](const char* when) {
    SCOPED_TRACE(when);
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_EQ(read_bytes(dir / input_name(i)), want.inputs[i]) << i;
      const fs::path out = dir / output_name(i);
      if (!fs::exists(out)) {
        EXPECT_FALSE(kSeeded.count(i)) << "old output " << i << " is gone";
        continue;
      }
      const std::string got = read_bytes(out);
      const bool old = kSeeded.count(i) && got == kSeeded.at(i);
      EXPECT_TRUE(old || got == want.outputs[i])
          << "output " << i << " is neither old nor whole: " << got.size()
          << " bytes of " << want.outputs[i].size();
    }
  };
  check_files("after the kill");
  EXPECT_GE(replaced(), c.outputs_done);

  // The next run into the folder, even for another file, takes away what
  // the killed one left.
  const fs::path other = dir.write("other.txt", "AB");
  TagProcess next({"seg", sorvika::path_to_utf8(other)});
  const Exit done = next.wait();
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{})
      << left.size() << " left by the killed run";
  check_files("after the next run");
}

INSTANTIATE_TEST_SUITE_P(
    Moments, KilledRunTest,
    testing::Values(KillCase{"first output being written, one job", 1, 0},
                    KillCase{"after two outputs, one job", 1, 2},
                    KillCase{"after five outputs, one job", 1, 5},
                    KillCase{"first outputs being written, two jobs", 2, 0},
                    KillCase{"after two outputs, two jobs", 2, 2},
                    KillCase{"after five outputs, two jobs", 2, 5}),
    test::CaseName());

// A second run into the folder, started again and again while the first
// writes, cleans the folder each time: it must leave the first run's
// temporary files alone, and both must finish whole.
TEST(TwoRuns, OneRunsCleanupSparesTheOthersOutputsInProgress) {
  const Corpus& want = corpus();
  test::TempDir dir;
  std::vector<std::string> args = {"--jobs", "2", "tag3"};
  for (int i = 0; i < kFiles; ++i) {
    args.push_back(sorvika::path_to_utf8(dir.write(input_name(i), want.inputs[i])));
  }
  const fs::path other = dir.write("other.txt", "AB");
  TagProcess first(args);
  int cleanups_during_writes = 0;
  while (first.running()) {
    if (temporaries_in(dir.path()).empty()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    TagProcess second({"seg", sorvika::path_to_utf8(other)});
    const Exit e = second.wait();
    EXPECT_EQ(e.status, 0) << e.err;
    ++cleanups_during_writes;
  }
  const Exit e = first.wait();
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_GT(cleanups_during_writes, 0);
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_TRUE(read_bytes(dir / output_name(i)) == want.outputs[i]) << i;
  }
  EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
}

// --- Out of room -----------------------------------------------------------

struct FullCase {
  const char* what;
  bool large;  // a large output, written in pieces that skip the buffer
  // The file size limit, from the whole output's size.
  rlim_t (*limit)(rlim_t whole);
};

class FullDiskTest : public testing::TestWithParam<FullCase> {};

TEST_P(FullDiskTest, KeepsTheOldOutputAndSaysWhy) {
  const FullCase& c = GetParam();
  test::TempDir dir;
  const std::string input =
      c.large ? corpus_text(1, 30000) : corpus_text(1, 3);
  const std::string in = sorvika::path_to_utf8(dir.write("a.txt", input));
  const std::string out = dir.utf8() + "/a_TAG.txt";
  const std::vector<std::string> args = {"--jobs", "2", "tag2", in};

  TagProcess whole_run(args);
  ASSERT_EQ(whole_run.wait().status, 0);
  const std::string whole = read_bytes(out);
  test::write_bytes(out, "old output");

  const rlim_t limit = c.limit(whole.size());
  TagProcess run(args, limit);
  const Exit e = run.wait();
  EXPECT_EQ(read_bytes(dir / "a.txt"), input);
  EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
  if (limit >= whole.size()) {
    EXPECT_EQ(e.status, 0) << e.err;
    EXPECT_TRUE(read_bytes(out) == whole);
    return;
  }
  EXPECT_EQ(e.status, 1) << "limit " << limit << " of " << whole.size();
  EXPECT_NE(e.err.find("sorvika-tag: Cannot write \"" + out +
                       "\": File too large."),
            std::string::npos)
      << e.err;
  EXPECT_EQ(read_bytes(out), "old output");
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FullDiskTest,
    testing::Values(
        FullCase{"no room at all", false, [](rlim_t) -> rlim_t { return 0; }},
        FullCase{"inside the byte-order mark", false,
                 [](rlim_t) -> rlim_t { return 2; }},
        FullCase{"half way", false, [](rlim_t w) { return w / 2; }},
        FullCase{"all but the last byte", false, [](rlim_t w) { return w - 1; }},
        FullCase{"just enough", false, [](rlim_t w) { return w; }},
        FullCase{"large, inside the first piece", true,
                 [](rlim_t) -> rlim_t { return 100000; }},
        FullCase{"large, half way", true, [](rlim_t w) { return w / 2; }},
        FullCase{"large, all but the last byte", true,
                 [](rlim_t w) { return w - 1; }},
        FullCase{"large, just enough", true, [](rlim_t w) { return w; }}),
    test::CaseName());

// Several files, one of which does not fit: the others are written whole,
// the run says which did not fit and why, and exits with 1.
TEST(FullDisk, TheFilesThatFitAreWrittenAndTheRunFails) {
  test::TempDir dir;
  std::vector<std::string> args = {"--jobs", "2", "tag2"};
  for (const char* name : {"a.txt", "c.txt"}) {
    args.push_back(sorvika::path_to_utf8(dir.write(name, corpus_text(0, 2))));
  }
  args.push_back(sorvika::path_to_utf8(dir.write("b.txt", corpus_text(1, 3000))));
  TagProcess whole_run({"tag2", args[3]});
  ASSERT_EQ(whole_run.wait().status, 0);
  const std::string whole_a = read_bytes(dir / "a_TAG.txt");
  fs::remove(dir / "a_TAG.txt");
  dir.write("b_TAG.txt", "old b");
  TagProcess run(args, 64 * 1024);
  const Exit e = run.wait();
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.err.find("Cannot write \"" + dir.utf8() +
                       "/b_TAG.txt\": File too large."),
            std::string::npos)
      << e.err;
  EXPECT_EQ(e.err.find("Tagging complete."), std::string::npos);
  EXPECT_EQ(read_bytes(dir / "b_TAG.txt"), "old b");
  EXPECT_TRUE(read_bytes(dir / "a_TAG.txt") == whole_a);
  EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
}

// A disk that is really full: a tiny tmpfs, mounted in a child process's
// own mount namespace (which needs root), where the child runs sorvika-tag
// and reports what it sees.
TEST(FullDisk, ATinyFileSystemRunsOutOfRoomAndKeepsTheOldOutput) {
  test::TempDir dir;
  const std::string out = dir.utf8() + "/a_TAG.txt";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
      ::_exit(77);
    }
    std::ostringstream seen;
    try {
      const fs::path in = dir.write("a.txt", corpus_text(1, 400));
      dir.write("a_TAG.txt", "old output");
      TagProcess run({"tag3", sorvika::path_to_utf8(in)});
      const Exit e = run.wait();
      seen << e.status << "\n"
           << (read_bytes(dir / "a_TAG.txt") == "old output") << "\n"
           << temporaries_in(dir.path()).size() << "\n"
           << e.err;
    } catch (const std::exception& e) {
      seen << "-1\n0\n0\n" << e.what();
    }
    const std::string text = seen.str();
    const bool sent =
        ::write(report[1], text.data(), text.size()) ==
        static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(report[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "cannot mount a tmpfs here (it needs root)";
  }
  std::istringstream lines(text);
  int exit_status = -2, old_kept = 0;
  std::size_t temporaries = 99;
  lines >> exit_status >> old_kept >> temporaries;
  lines.ignore();
  const std::string err(std::istreambuf_iterator<char>(lines), {});
  EXPECT_EQ(exit_status, 1) << err;
  EXPECT_TRUE(old_kept);
  EXPECT_EQ(temporaries, 0u);
  EXPECT_NE(err.find("sorvika-tag: Cannot write \"" + out +
                     "\": No space left on device."),
            std::string::npos)
      << err;
}

// --- Ctrl+C and SIGTERM ------------------------------------------------------

// Either signal stops the run as the window's Stop does: the output in
// progress is abandoned with its temporary file, the earlier output stays,
// a line says what was written, and the status tells which signal it was.
class StopSignalTest : public testing::TestWithParam<int> {};

TEST_P(StopSignalTest, LeavesNoTemporaryAndTheEarlierOutput) {
  test::TempDir dir;
  // Big enough that the output is still being written when the signal
  // comes: the test waits for its temporary file to appear first.
  std::string text = corpus_text(0, 400000);
  const fs::path input = dir.write("big.txt", text);
  std::string().swap(text);
  dir.write("big_TAG.txt", "old output");
  TagProcess run({"--jobs", "1", "tag3", sorvika::path_to_utf8(input)});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (temporaries_in(dir.path()).empty() && run.running() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(temporaries_in(dir.path()).empty())
      << "the run ended before its output was begun";
  const Exit stopped = run.signal(GetParam());
  EXPECT_EQ(stopped.status, 128 + GetParam()) << stopped.err;
  EXPECT_NE(stopped.err.find("sorvika-tag: Tagging stopped: 0 of 1 output written.\n"),
            std::string::npos)
      << stopped.err;
  EXPECT_EQ(read_bytes(dir / "big_TAG.txt"), "old output");
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace

#endif
