// Replacing an output: long names, links, mode bits and folders that take
// no new file. No temporary file may stay behind in any case.
#include "fs/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#endif

#include "errors.h"
#include "fs/paths.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using test::read_bytes;

void write_output(const fs::path& target, const std::string& bytes) {
  sorvika::AtomicFile out(target);
  out.write(bytes);
  out.commit();
}

// Every name in `folder` and the folders below it, relative to `folder`.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  const fs::path root = sorvika::os_path(folder);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    names.push_back(sorvika::path_to_utf8(e.path().lexically_relative(root)));
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct NameCase {
  const char* what;
  std::string name;
};

class LongOutputNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(LongOutputNameTest, AnyNameTheFileSystemAllowsIsWritten) {
  test::TempDir dir;
  const fs::path target = dir / GetParam().name;
  write_output(target, "earlier");
  write_output(target, "new");
  EXPECT_EQ(read_bytes(sorvika::os_path(target)), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{GetParam().name});
}

INSTANTIATE_TEST_SUITE_P(
    Names, LongOutputNameTest,
    testing::Values(NameCase{"short", "a_TAG.txt"},
                    NameCase{"255 bytes", std::string(247, 'n') + "_TAG.txt"},
                    NameCase{"255 bytes of Japanese",
                             [] {
                               std::string name;
                               for (int i = 0; i < 85; ++i) name += "名";
                               return name;
                             }()}),
    test::CaseName());

// The temporary files in `folder`, by the name the writer gives them.
std::vector<std::string> temporaries_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& name : names_in(folder)) {
    if (sorvika::is_temporary_name(name)) names.push_back(name);
  }
  return names;
}

struct LeftoverCase {
  const char* what;
  std::string name;
  bool removed;
};

class StaleTemporaryNameTest : public testing::TestWithParam<LeftoverCase> {};

// Only the exact name a writer makes is taken for a leftover.
TEST_P(StaleTemporaryNameTest, RemovesOnlyTheWritersOwnNames) {
  test::TempDir dir;
  dir.write(GetParam().name, "left");
  sorvika::remove_stale_temporaries(dir.path());
  EXPECT_EQ(fs::exists(dir / GetParam().name), !GetParam().removed);
}

INSTANTIATE_TEST_SUITE_P(
    Names, StaleTemporaryNameTest,
    testing::Values(LeftoverCase{"a writer's", ".sorvika-0a9zk2x7.tmp", true},
                    LeftoverCase{"notes", ".sorvika-notes.txt", false},
                    LeftoverCase{"seven characters", ".sorvika-0a9zk2x.tmp", false},
                    LeftoverCase{"nine characters", ".sorvika-0a9zk2x7q.tmp", false},
                    LeftoverCase{"capitals", ".sorvika-0A9ZK2X7.tmp", false},
                    LeftoverCase{"a dash inside", ".sorvika-0a9z-2x7.tmp", false},
                    LeftoverCase{"a prefix", "x.sorvika-0a9zk2x7.tmp", false},
                    LeftoverCase{"a suffix", ".sorvika-0a9zk2x7.tmp.bak", false},
                    LeftoverCase{"an output", "a_TAG.txt", false}),
    test::CaseName());

// Another writer in this very process stands for one in another run: the
// cleanup must leave its file, and it must still commit.
TEST(StaleTemporaries, ALivingWritersFileSurvivesTheCleanup) {
  test::TempDir dir;
  dir.write("a_TAG.txt", "earlier");
  dir.write(".sorvika-dead0000.tmp", "left by a killed run");
  {
    sorvika::AtomicFile out(dir / "a_TAG.txt");
    out.write(std::string(400000, 'x'));  // past the buffer: on disk already
    const auto living = temporaries_in(dir.path());
    ASSERT_EQ(living.size(), 2u);
    sorvika::remove_stale_temporaries(dir.path());
    auto expected = living;
    expected.erase(std::find(expected.begin(), expected.end(),
                             ".sorvika-dead0000.tmp"));
    EXPECT_EQ(temporaries_in(dir.path()), expected);
    out.write("new");
    out.commit();
  }
  EXPECT_EQ(read_bytes(dir / "a_TAG.txt"), std::string(400000, 'x') + "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a_TAG.txt"});
}

// A run's writer in a folder cleaned while another's is being committed:
// after the cleanup, each commits and nothing is left over.
TEST(StaleTemporaries, CleanupBetweenWritesAndCommitsLeavesEveryOutput) {
  test::TempDir dir;
  std::vector<std::unique_ptr<sorvika::AtomicFile>> outs;
  for (int i = 0; i < 4; ++i) {
    outs.push_back(std::make_unique<sorvika::AtomicFile>(
        dir / (std::to_string(i) + "_TAG.txt")));
    outs.back()->write("output " + std::to_string(i));
  }
  sorvika::remove_stale_temporaries(dir.path());
  for (auto& out : outs) out->commit();
  outs.clear();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(read_bytes(dir / (std::to_string(i) + "_TAG.txt")),
              "output " + std::to_string(i));
  }
  EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
}

#ifndef _WIN32

mode_t mode_of(const fs::path& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

class ModeTest : public testing::TestWithParam<mode_t> {};

TEST_P(ModeTest, TheNewOutputKeepsTheOldOnesModeAndOwner) {
  test::TempDir dir;
  const fs::path target = dir.write("a_TAG.txt", "earlier");
  ASSERT_EQ(::chmod(target.c_str(), GetParam()), 0);
  // Root replaces another user's output as that user's.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  }
  write_output(target, "new");
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_EQ(mode_of(target), GetParam());
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, root ? 65534u : ::geteuid());
  EXPECT_EQ(st.st_gid, root ? 65534u : ::getegid());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a_TAG.txt"});
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTest,
                         testing::Values(0640, 0600, 0664, 0620, 0777));

TEST(OutputMode, ANewOutputTakesTheUmask) {
  test::TempDir dir;
  const mode_t earlier = ::umask(027);
  write_output(dir / "a_TAG.txt", "new");
  ::umask(earlier);
  EXPECT_EQ(mode_of(dir / "a_TAG.txt"), 0640u);
}

struct LinkCase {
  const char* what;
  // Links made in order, each as (name, where it points, "" for the
  // target's absolute path); the output is written through the first.
  std::vector<std::pair<std::string, std::string>> links;
  bool target_exists;
};

class LinkedOutputTest : public testing::TestWithParam<LinkCase> {};

TEST_P(LinkedOutputTest, ReplacesTheFinalTargetAndKeepsTheLink) {
  test::TempDir dir;
  fs::create_directory(dir / "real");
  if (GetParam().target_exists) dir.write("real/target.txt", "earlier");
  for (const auto& [name, to] : GetParam().links) {
    fs::create_symlink(to.empty() ? dir / "real/target.txt" : fs::path(to),
                       dir / name);
  }
  const fs::path link = dir / GetParam().links.front().first;
  const fs::path points_to = fs::read_symlink(link);
  write_output(link, "new");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), points_to);
  EXPECT_EQ(read_bytes(dir / "real/target.txt"), "new");
  std::vector<std::string> names = {"real", "real/target.txt"};
  for (const auto& made : GetParam().links) names.push_back(made.first);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names_in(dir.path()), names);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedOutputTest,
    testing::Values(
        LinkCase{"relative link", {{"a_TAG.txt", "real/target.txt"}}, true},
        LinkCase{"absolute link", {{"a_TAG.txt", ""}}, true},
        LinkCase{"link to a link",
                 {{"a_TAG.txt", "b.txt"}, {"b.txt", "real/target.txt"}},
                 true},
        LinkCase{"dangling link", {{"a_TAG.txt", "real/target.txt"}}, false}),
    test::CaseName());

// Lets this process take only `more` bytes of data beyond what it has.
bool limit_memory(rlim_t more) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return false;
  char line[256];
  rlim_t kb = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    unsigned long long value = 0;
    if (std::sscanf(line, "VmData: %llu kB", &value) == 1) kb = value;
  }
  std::fclose(status);
  const rlimit limit{kb * 1024 + more, kb * 1024 + more};
  return kb != 0 && ::setrlimit(RLIMIT_DATA, &limit) == 0;
}

// Root passes every permission check, so as root `work` runs in a child
// process as "nobody" (65534), in files given to nobody beforehand. With a
// file size limit, it runs in a child in any case, the limit set there and
// SIGXFSZ ignored, as a full disk would stop it; with a memory limit, the
// child may take that much more memory than it has ("out of memory" when
// it needs more). Returns the message of the OutputError it threw, or ""
// when it threw none. Nothing is returned
// only when this machine has no user 65534 to become (a user namespace
// that does not map it); a child that throws anything else, cannot be
// started or dies fails the test, with what it said.
std::optional<std::string> error_as_user(
    const std::function<void()>& work,
    std::optional<rlim_t> file_size_limit = std::nullopt,
    std::optional<rlim_t> more_memory = std::nullopt) {
  if (::geteuid() != 0 && !file_size_limit && !more_memory) {
    try {
      work();
      return "";
    } catch (const sorvika::OutputError& e) {
      return e.what();
    }
  }
  enum Exit { kDone = 0, kOtherError = 2, kNoSuchUser = 3, kNoLimit = 5, kNoMemoryLimit = 6 };
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return "(no child)";
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    int code = kDone;
    std::string message;
    const rlimit limit{file_size_limit.value_or(RLIM_INFINITY),
                       file_size_limit.value_or(RLIM_INFINITY)};
    ::signal(SIGXFSZ, SIG_IGN);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 ||
                             ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      code = kNoSuchUser;
      message = std::strerror(errno);
    } else if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      code = kNoLimit;
      message = std::strerror(errno);
    } else if (more_memory && !limit_memory(*more_memory)) {
      code = kNoMemoryLimit;
    } else {
      try {
        work();
      } catch (const sorvika::OutputError& e) {
        message = e.what();
      } catch (const std::bad_alloc&) {
        message = "out of memory";
      } catch (const std::exception& e) {
        code = kOtherError;
        message = e.what();
      } catch (...) {
        code = kOtherError;
        message = "an exception that is no std::exception";
      }
    }
    // Nothing else to do with a failed write: the parent reads a short
    // message, and says so.
    [[maybe_unused]] const auto written =
        ::write(fds[1], message.data(), message.size());
    ::_exit(code);
  }
  ::close(fds[1]);
  std::string message;
  char buffer[512];
  ssize_t n;
  while (pid > 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
    message.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return "(no child)";
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) {
    ADD_FAILURE() << "waitpid: " << std::strerror(errno);
    return "(child lost)";
  }
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "the child died of signal " << WTERMSIG(status) << " ("
                  << ::strsignal(WTERMSIG(status)) << ")";
    return "(child died)";
  }
  switch (WEXITSTATUS(status)) {
    case kDone:
      return message;
    case kNoSuchUser:
      return std::nullopt;
    case kOtherError:
      ADD_FAILURE() << "the child threw no OutputError but: " << message;
      return "(child failed)";
    case kNoLimit:
      ADD_FAILURE() << "setrlimit: " << message;
      return "(child failed)";
    case kNoMemoryLimit:
      ADD_FAILURE() << "the child's memory could not be limited";
      return "(child failed)";
    default:
      ADD_FAILURE() << "the child exited with " << WEXITSTATUS(status);
      return "(child failed)";
  }
}


struct FolderCase {
  const char* what;
  mode_t folder_mode;
  std::optional<mode_t> output_mode;  // none: no earlier output
  bool commit;
  std::string error;  // after the output's name; "" for none
  std::string after;  // the output's content at the end; "" for none
};

class LockedFolderTest : public testing::TestWithParam<FolderCase> {};

TEST_P(LockedFolderTest, RewritesInPlaceOrSaysWhyNot) {
  const auto& c = GetParam();
  test::TempDir dir;
  const fs::path folder = dir / "folder";
  const fs::path target = folder / "a_TAG.txt";
  fs::create_directory(folder);
  ino_t inode = 0;
  if (c.output_mode) {
    test::write_bytes(target, "earlier");
    ASSERT_EQ(::chmod(target.c_str(), *c.output_mode), 0);
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    inode = st.st_ino;
  }
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    if (c.output_mode) {
      ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    }
  }
  ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);

  // Past the flush size, so that writing in place is seen to wait for
  // commit().
  const std::string output = std::string(300000, 'x') + "new";
  const auto error = error_as_user([&] {
    sorvika::AtomicFile out(target);
    out.write(output);
    if (c.commit) out.commit();
  });
  ::chmod(folder.c_str(), 0755);
  if (!error) GTEST_SKIP() << "this machine has no user nobody (65534)";

  EXPECT_EQ(*error, c.error.empty()
                        ? ""
                        : "Cannot write \"" + sorvika::path_to_utf8(target) +
                              "\": " + c.error);
  if (c.after.empty()) {
    EXPECT_EQ(names_in(folder), std::vector<std::string>{});
    return;
  }
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"a_TAG.txt"});
  EXPECT_TRUE(read_bytes(target) == (c.after == "new" ? output : c.after));
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  if (c.folder_mode == 0555) {
    EXPECT_EQ(st.st_ino, inode);
  }
}

const char* kMayNotChange =
    "you may not change it. Make it writable for you (or remove it), then try "
    "again.";

INSTANTIATE_TEST_SUITE_P(
    Permissions, LockedFolderTest,
    testing::Values(
        FolderCase{"writable folder", 0755, 0644, true, "", "new"},
        FolderCase{"locked folder, writable output: rewritten in place", 0555,
                   0644, true, "", "new"},
        FolderCase{"locked folder, in place but not committed", 0555, 0644,
                   false, "", "earlier"},
        FolderCase{"locked folder, no output", 0555, std::nullopt, true,
                   "Permission denied.", ""},
        FolderCase{"output the user may not write", 0755, 0464, true,
                   kMayNotChange, "earlier"},
        FolderCase{"locked folder, output the user may not write", 0555, 0464,
                   true, kMayNotChange, "earlier"}),
    test::CaseName());

struct InPlaceFullCase {
  const char* what;
  std::size_t new_size;
  rlim_t limit;  // the file size limit; the earlier output has 1000 bytes
  bool fits;
};

class InPlaceFullDiskTest : public testing::TestWithParam<InPlaceFullCase> {};

// Rewritten in place, an output that no longer fits must still leave the
// earlier one whole.
TEST_P(InPlaceFullDiskTest, KeepsTheEarlierOutputWhenTheNewOneDoesNotFit) {
  const auto& c = GetParam();
  test::TempDir dir;
  const fs::path folder = dir / "folder";
  const fs::path target = folder / "a_TAG.txt";
  fs::create_directory(folder);
  const std::string earlier(1000, 'o');
  test::write_bytes(target, earlier);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const std::string output(c.new_size, 'n');
  const auto error = error_as_user(
      [&] {
        sorvika::AtomicFile out(target);
        out.write(output);
        out.commit();
      },
      c.limit);
  ::chmod(folder.c_str(), 0755);
  if (!error) GTEST_SKIP() << "this machine has no user nobody (65534)";
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"a_TAG.txt"});
  if (c.fits) {
    EXPECT_EQ(*error, "");
    EXPECT_TRUE(read_bytes(target) == output);
    return;
  }
  EXPECT_EQ(*error, "Cannot write \"" + sorvika::path_to_utf8(target) +
                        "\": File too large.");
  EXPECT_TRUE(read_bytes(target) == earlier)
      << read_bytes(target).size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Limits, InPlaceFullDiskTest,
    testing::Values(
        InPlaceFullCase{"longer, stopped half way", 300000, 150000, false},
        InPlaceFullCase{"longer, stopped at the old end", 300000, 1000, false},
        InPlaceFullCase{"longer, stopped within the old", 300000, 500, false},
        InPlaceFullCase{"longer, all but the last byte", 300000, 299999, false},
        InPlaceFullCase{"longer, just fits", 300000, 300000, true},
        InPlaceFullCase{"shorter, within the limit", 400, 600, true}),
    test::CaseName());

// Rewritten in place, the output waits in a spool on disk, not in
// memory: one far larger than the memory the writer may take goes through
// like any other.
TEST(InPlace, TheOutputWaitsOnDiskNotInMemory) {
  test::TempDir dir;
  const fs::path folder = dir / "folder";
  const fs::path target = folder / "a_TAG.txt";
  fs::create_directory(folder);
  test::write_bytes(target, std::string(1000, 'o'));
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const std::string piece(std::size_t{1} << 20, 'n');
  constexpr std::size_t kPieces = 160;
  const auto error = error_as_user(
      [&] {
        sorvika::AtomicFile out(target);
        for (std::size_t i = 0; i < kPieces; ++i) out.write(piece);
        out.commit();
      },
      std::nullopt, rlim_t{64} << 20);
  ::chmod(folder.c_str(), 0755);
  if (!error) GTEST_SKIP() << "cannot work as user nobody (65534) with a memory limit here";
  EXPECT_EQ(*error, "");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"a_TAG.txt"});
  EXPECT_EQ(fs::file_size(target), kPieces * piece.size());
}

// Where no spool can be made either, nothing is written and the earlier
// output stays as it was.
TEST(InPlace, WithoutASpoolTheEarlierOutputStays) {
  test::TempDir dir;
  const fs::path folder = dir / "folder";
  const fs::path target = folder / "a_TAG.txt";
  fs::create_directory(folder);
  test::write_bytes(target, "earlier");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const std::string nowhere = dir.utf8() + "/no such folder";
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_value = saved ? saved : "";
  test::set_env("TMPDIR", nowhere);
  const auto error = error_as_user([&] { write_output(target, "new"); });
  if (saved) {
    test::set_env("TMPDIR", saved_value);
  } else {
    test::unset_env("TMPDIR");
  }
  ::chmod(folder.c_str(), 0755);
  if (!error) GTEST_SKIP() << "cannot work as user nobody (65534) here";
  EXPECT_EQ(*error, "Cannot write \"" + sorvika::path_to_utf8(target) +
                        "\": the folder takes no new file, and no temporary file could "
                        "be made in \"" + nowhere +
                        "\" to write it through (No such file or directory).");
  EXPECT_EQ(read_bytes(target), "earlier");
}

// A writer in a child process, stopped by the test at will: it writes
// past the buffer, says so on a pipe, then waits for a byte before it
// commits (or is killed).
class ChildWriter {
 public:
  ChildWriter(const fs::path& target, const std::string& bytes) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      int code = 1;
      try {
        sorvika::AtomicFile out(target);
        out.write(bytes);
        char c = 0;
        if (::write(ready[1], "r", 1) == 1 && ::read(go[0], &c, 1) == 1) {
          out.commit();
          code = 0;
        }
      } catch (...) {
      }
      ::_exit(code);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char c = 0;
    started_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~ChildWriter() {
    if (pid_ > 0) kill();
    if (go_ >= 0) ::close(go_);
  }
  bool started() const { return started_; }
  // The exit status once it has committed, or -1.
  int commit() {
    if (::write(go_, "g", 1) != 1) return -1;
    return wait();
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    wait();
  }

 private:
  int wait() {
    int status = 0;
    const bool waited = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid_ = -1;
  int go_ = -1;
  bool started_ = false;
};

TEST(StaleTemporaries, AKilledWritersFileIsRemoved) {
  test::TempDir dir;
  const fs::path target = dir.write("a_TAG.txt", "earlier");
  ChildWriter writer(target, std::string(400000, 'x'));
  ASSERT_TRUE(writer.started());
  writer.kill();
  ASSERT_EQ(temporaries_in(dir.path()).size(), 1u);
  sorvika::remove_stale_temporaries(dir.path());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a_TAG.txt"});
  EXPECT_EQ(read_bytes(target), "earlier");
}

TEST(StaleTemporaries, AnotherProcesssLivingWriterKeepsItsFile) {
  test::TempDir dir;
  const fs::path target = dir.write("a_TAG.txt", "earlier");
  const std::string output(400000, 'x');
  ChildWriter writer(target, output);
  ASSERT_TRUE(writer.started());
  const auto living = temporaries_in(dir.path());
  ASSERT_EQ(living.size(), 1u);
  sorvika::remove_stale_temporaries(dir.path());
  EXPECT_EQ(temporaries_in(dir.path()), living);
  EXPECT_EQ(writer.commit(), 0);
  EXPECT_EQ(read_bytes(target), output);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a_TAG.txt"});
}

// Things that merely bear a writer's name are neither followed nor removed.
TEST(StaleTemporaries, LeavesLinksFoldersAndPipesOfThatName) {
  test::TempDir dir;
  const fs::path elsewhere = dir.write("elsewhere.txt", "kept");
  fs::create_symlink(elsewhere, dir / ".sorvika-link0000.tmp");
  fs::create_symlink(dir / "missing", dir / ".sorvika-dang0000.tmp");
  fs::create_directory(dir / ".sorvika-dir00000.tmp");
  ASSERT_EQ(::mkfifo((dir / ".sorvika-fifo0000.tmp").c_str(), 0644), 0);
  const auto before = names_in(dir.path());
  sorvika::remove_stale_temporaries(dir.path());
  EXPECT_EQ(names_in(dir.path()), before);
  EXPECT_EQ(read_bytes(elsewhere), "kept");
}

// Only a regular file is ever replaced: a device, a FIFO or a socket at the
// output's name, or at the end of its link, is refused before anything is
// written, and stays what it was.
struct SpecialCase {
  const char* what;
  test::Special kind;
  bool through_link;
};

class SpecialTargetTest : public testing::TestWithParam<SpecialCase> {};

TEST_P(SpecialTargetTest, IsRefusedAndLeftAsItWas) {
  const auto& c = GetParam();
  test::TempDir dir;
  fs::create_directory(dir / "nodes");
  const fs::path node = dir / "nodes/node";
  if (!test::make_special(node, c.kind)) {
    GTEST_SKIP() << "cannot make a " << test::to_string(c.kind) << " here";
  }
  const fs::path target = c.through_link ? dir / "a_TAG.txt" : node;
  if (c.through_link) fs::create_symlink(node, target);
  const auto type_before = fs::status(node).type();
  try {
    sorvika::AtomicFile out(target);
    out.write("new");
    out.commit();
    FAIL() << "no error";
  } catch (const sorvika::OutputError& e) {
    EXPECT_EQ(std::string(e.what()),
              test::special_output_refused(sorvika::path_to_utf8(target),
                                           c.kind, c.through_link));
  }
  EXPECT_EQ(fs::status(node).type(), type_before);
  EXPECT_EQ(temporaries_in(dir / "nodes"), std::vector<std::string>{});
  EXPECT_EQ(temporaries_in(dir.path()), std::vector<std::string>{});
  // The up-front check of a run says the same, opening nothing.
  EXPECT_THROW(sorvika::check_replaceable(target), sorvika::OutputError);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpecialTargetTest,
    testing::Values(SpecialCase{"fifo", test::Special::fifo, false},
                    SpecialCase{"link to a fifo", test::Special::fifo, true},
                    SpecialCase{"device", test::Special::device, false},
                    SpecialCase{"link to a device", test::Special::device, true},
                    SpecialCase{"socket", test::Special::socket, false},
                    SpecialCase{"link to a socket", test::Special::socket, true}),
    test::CaseName());

// A folder that takes no new file makes the writer rewrite the output in
// place; a FIFO there must neither block that open nor be written.
TEST(SpecialTarget, AFifoInALockedFolderNeitherBlocksNorIsWritten) {
  test::TempDir dir;
  const fs::path folder = dir / "folder";
  fs::create_directory(folder);
  const fs::path target = folder / "a_TAG.txt";
  ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const auto error = error_as_user([&] { write_output(target, "new"); });
  ::chmod(folder.c_str(), 0755);
  if (!error) GTEST_SKIP() << "this machine has no user nobody (65534)";
  EXPECT_EQ(*error, test::special_output_refused(sorvika::path_to_utf8(target),
                                                test::Special::fifo));
  EXPECT_TRUE(fs::is_fifo(target));
}

// Runs `work` in a child process as user 1234 with its own group 1234 and
// the supplementary `group`, as a member of a shared group would write.
// False when it cannot be run so (not root) or `work` threw.
bool as_member_of(gid_t group, const std::function<void()>& work) {
  if (::geteuid() != 0) return false;
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 0;
    if (::setgroups(1, &group) != 0 || ::setgid(1234) != 0 ||
        ::setuid(1234) != 0) {
      code = 3;
    } else {
      try {
        work();
      } catch (...) {
        code = 2;
      }
    }
    ::_exit(code);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Another user's output in a shared group, rewritten by a member: the
// group stays, so that its owner can still write it; a user outside the
// group cannot give it, and the output is written all the same.
TEST(OutputGroup, AMemberKeepsTheOutputsGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play the two users";
  struct Case {
    gid_t member_of;
    gid_t group_after;
  };
  for (const Case c : {Case{2000, 2000}, Case{3000, 1234}}) {
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const fs::path target = dir.write("a_TAG.txt", "earlier");
    ASSERT_EQ(::chown(target.c_str(), 1111, 2000), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    ASSERT_TRUE(as_member_of(c.member_of, [&] { write_output(target, "new"); }))
        << "member of " << c.member_of;
    EXPECT_EQ(read_bytes(target), "new");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, c.group_after) << "member of " << c.member_of;
    EXPECT_EQ(st.st_mode & 07777, 0666u);
  }
}

#ifdef __linux__
// The binary form of an access ACL: user::rw-, user:4321:rw-, group::r--,
// mask::rw-, other::r--.
std::string access_acl() {
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  const std::uint32_t version = 2;
  const Entry entries[] = {{0x01, 6, 0xFFFFFFFF}, {0x02, 6, 4321},
                           {0x04, 4, 0xFFFFFFFF}, {0x10, 6, 0xFFFFFFFF},
                           {0x20, 4, 0xFFFFFFFF}};
  std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
  for (const Entry& e : entries) {
    bytes.append(reinterpret_cast<const char*>(&e.tag), 2);
    bytes.append(reinterpret_cast<const char*>(&e.perm), 2);
    bytes.append(reinterpret_cast<const char*>(&e.id), 4);
  }
  return bytes;
}

std::optional<std::string> attribute(const fs::path& file,
                                     const std::string& name) {
  char value[1024];
  const ssize_t n = ::getxattr(file.c_str(), name.c_str(), value, sizeof value);
  if (n < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(n));
}

struct AttributeCase {
  const char* what;
  std::string name;
  std::string value;
  bool kept;
};

class AttributeTest : public testing::TestWithParam<AttributeCase> {};

// The user's attributes and the ACL go with the output; the system's own
// kinds (trusted, security) are not the writer's to copy.
TEST_P(AttributeTest, ARewrittenOutputKeepsTheUsersAttributesAndAcl) {
  const auto& c = GetParam();
  test::TempDir dir;
  const fs::path target = dir.write("a_TAG.txt", "earlier");
  ASSERT_EQ(::chmod(target.c_str(), 0664), 0);
  if (::setxattr(target.c_str(), c.name.c_str(), c.value.data(),
                 c.value.size(), 0) != 0) {
    GTEST_SKIP() << "the file system or user takes no " << c.name << ": "
                 << std::strerror(errno);
  }
  write_output(target, "new");
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_EQ(attribute(target, c.name),
            c.kept ? std::optional<std::string>(c.value) : std::nullopt);
  EXPECT_EQ(mode_of(target), 0664u);
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, AttributeTest,
    testing::Values(
        AttributeCase{"user attribute", "user.sorvika.note", "kept", true},
        AttributeCase{"empty user attribute", "user.sorvika.empty", "", true},
        AttributeCase{"access ACL", "system.posix_acl_access", access_acl(),
                      true},
        AttributeCase{"trusted attribute", "trusted.sorvika", "system's",
                      false}),
    test::CaseName());

// A file made in a folder with a default ACL takes it; the rewrite of an
// output without an ACL must not add one that way.
TEST(OutputAttributes, NoAclComesFromTheFoldersDefault) {
  test::TempDir dir;
  const std::string acl = access_acl();
  if (::setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(),
                 acl.size(), 0) != 0) {
    GTEST_SKIP() << "the file system takes no ACL: " << std::strerror(errno);
  }
  const fs::path target = dir.write("a_TAG.txt", "earlier");
  ASSERT_EQ(::removexattr(target.c_str(), "system.posix_acl_access"), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  write_output(target, "new");
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_EQ(attribute(target, "system.posix_acl_access"), std::nullopt);
  EXPECT_EQ(mode_of(target), 0640u);
}

TEST(OutputAttributes, EveryUserAttributeIsKept) {
  test::TempDir dir;
  const fs::path target = dir.write("a_TAG.txt", "earlier");
  for (int i = 0; i < 20; ++i) {
    const std::string name = "user.sorvika." + std::to_string(i);
    const std::string value(static_cast<std::size_t>(i) * 8, 'v');
    if (::setxattr(target.c_str(), name.c_str(), value.data(), value.size(),
                   0) != 0) {
      GTEST_SKIP() << "the file system takes no user attributes";
    }
  }
  write_output(target, "new");
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(attribute(target, "user.sorvika." + std::to_string(i)),
              std::string(static_cast<std::size_t>(i) * 8, 'v'))
        << i;
  }
}
#endif

#endif

}  // namespace
