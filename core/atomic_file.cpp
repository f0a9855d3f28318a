#include "atomic_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "errors.h"
#include "paths.h"

namespace sorvika {

namespace {

#ifdef _WIN32
int open_new(const std::filesystem::path& p) {
  return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                _S_IREAD | _S_IWRITE);
}
long write_some(int fd, const char* data, std::size_t n) {
  return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, 1 << 30)));
}
int open_existing(const std::filesystem::path& p) {
  return _wopen(p.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY);
}
bool writable(const std::filesystem::path& p) {
  return _waccess(p.c_str(), 2) == 0;
}
int sync_fd(int fd) { return _commit(fd); }
int close_fd(int fd) { return _close(fd); }

// Why a rename over the target failed, in words that say what to do.
std::string replace_failure() {
  const DWORD code = GetLastError();
  if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
      code == ERROR_LOCK_VIOLATION) {
    return "it is in use by another program (or not writable). Close it "
           "there, then try again";
  }
  return std::system_category().message(static_cast<int>(code));
}
#else
int open_new(const std::filesystem::path& p) {
  return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
long write_some(int fd, const char* data, std::size_t n) {
  return ::write(fd, data, n);
}
int open_existing(const std::filesystem::path& p) {
  return ::open(p.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
}
bool writable(const std::filesystem::path& p) {
  return ::access(p.c_str(), W_OK) == 0;
}
int sync_fd(int fd) { return ::fdatasync(fd); }
int close_fd(int fd) { return ::close(fd); }

// The temporary file takes the old file's mode bits, and for root its
// owner, as the file keeps them when a plain program writes it over.
// Best effort: a file system without them still takes the output.
void keep_owner_and_mode(int fd, const std::filesystem::path& old) {
  struct stat st;
  if (::stat(old.c_str(), &st) != 0) return;
  // The owner first: changing it clears the set-ID bits.
  if (::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Root's own file, then.
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) {
    // The default mode, then.
  }
}
#endif

// The file that writing to `path` changes: on POSIX the final target of a
// link, so that the link stays a link (a dangling one included, as open()
// would create its target).
std::filesystem::path past_links(const std::filesystem::path& path) {
  std::filesystem::path p = path;
#ifndef _WIN32
  std::error_code ec;
  // As many links in a row as Linux follows.
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(p, ec); ++hops) {
    const std::filesystem::path to = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
#endif
  return p;
}

std::string random_suffix() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s(8, '0');
  for (char& c : s) c = digits[rng() % 36];
  return s;
}

// ".sorvika-XXXXXXXX.tmp": hidden, unlikely to meet another file, and short
// enough beside any name the file system allows for the output.
std::string temp_name() { return ".sorvika-" + random_suffix() + ".tmp"; }

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target)
    : target_(std::move(target)), final_(past_links(target_)) {
  const std::filesystem::path os_final = os_path(final_);
  std::error_code ec;
  const auto status = std::filesystem::status(os_final, ec);
  if (std::filesystem::is_directory(status)) {
    fail("a folder of that name is in the way");
  }
  // A read-only output is one the user has said not to change. (The rename
  // would replace it regardless, and on Windows fail on it.)
  using std::filesystem::perms;
  const bool exists = std::filesystem::exists(status);
  if (exists &&
      (status.permissions() &
       (perms::owner_write | perms::group_write | perms::others_write)) ==
          perms::none) {
    fail("it is read-only. Make it writable (or remove it), then try again");
  }
  // Nor is another user's file replaced just because the folder allows it.
  if (exists && !writable(os_final)) {
    if (errno != EACCES && errno != EPERM) fail(std::strerror(errno));
    fail("you may not change it. Make it writable for you (or remove it), "
         "then try again");
  }
  // A hidden temporary beside the file replaced, so that the rename stays
  // within one file system; O_EXCL makes sure no existing file is taken
  // over.
  int error = 0;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = final_.parent_path() / path_from_utf8(temp_name());
    fd_ = open_new(os_path(temp_));
    error = errno;
    if (fd_ < 0 && error != EEXIST) break;
  }
  if (fd_ < 0) {
    temp_.clear();
    if (exists && (error == EACCES || error == EPERM || error == EROFS)) {
      in_place_ = true;
      return;
    }
    fail(std::strerror(error));
  }
#ifndef _WIN32
  if (exists) keep_owner_and_mode(fd_, os_final);
#endif
  buffer_.reserve(kFlushSize * 2);
}

AtomicFile::~AtomicFile() {
  if (!committed_) {
    close_handle();
    std::error_code ec;
    if (!temp_.empty()) std::filesystem::remove(os_path(temp_), ec);
  }
}

void AtomicFile::flush() {
  write_out(buffer_);
  buffer_.clear();
}

void AtomicFile::write_out(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long n = write_some(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
}

void AtomicFile::commit() {
  if (in_place_) {
    // Written over where it stands, once the whole output is ready: only
    // a failing disk can leave it short now.
    fd_ = open_existing(os_path(final_));
    if (fd_ < 0) fail(std::strerror(errno));
  }
  flush();
  // Sync before the rename, so that after a crash the name points either
  // at the old content or at the whole new one.
  if (sync_fd(fd_) != 0) fail(std::strerror(errno));
  const int fd = fd_;
  fd_ = -1;
  if (close_fd(fd) != 0) fail(std::strerror(errno));
  if (in_place_) {
    committed_ = true;
    return;
  }
#ifdef _WIN32
  if (!MoveFileExW(os_path(temp_).c_str(), os_path(final_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fail(replace_failure());
  }
#else
  std::error_code ec;
  std::filesystem::rename(temp_, final_, ec);
  if (ec) fail(ec.message());
#endif
  committed_ = true;
}

void AtomicFile::close_handle() {
  if (fd_ >= 0) {
    close_fd(fd_);
    fd_ = -1;
  }
}

void AtomicFile::fail(const std::string& what) {
  throw OutputError("Cannot write " + in_quotes(path_to_utf8(target_)) + ": " +
                    what + ".");
}

}  // namespace sorvika
