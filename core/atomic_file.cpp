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
int sync_fd(int fd) { return ::fdatasync(fd); }
int close_fd(int fd) { return ::close(fd); }
#endif

std::string random_suffix() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s(8, '0');
  for (char& c : s) c = digits[rng() % 36];
  return s;
}

// ".name.XXXXXXXX.tmp": hidden, and unlikely to meet another file.
std::string temp_name(const std::string& name) {
  std::string temp = ".";
  temp += name;
  temp += '.';
  temp += random_suffix();
  temp += ".tmp";
  return temp;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target)
    : target_(std::move(target)) {
  std::error_code ec;
  const auto status = std::filesystem::status(os_path(target_), ec);
  if (std::filesystem::is_directory(status)) {
    fail("a folder of that name is in the way");
  }
  // A read-only output is one the user has said not to change. (The rename
  // would replace it regardless, and on Windows fail on it.)
  using std::filesystem::perms;
  if (std::filesystem::exists(status) &&
      (status.permissions() &
       (perms::owner_write | perms::group_write | perms::others_write)) ==
          perms::none) {
    fail("it is read-only. Make it writable (or remove it), then try again");
  }
  // A hidden temporary beside the target, so that the rename stays within
  // one file system; O_EXCL makes sure no existing file is taken over.
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = target_.parent_path() /
            path_from_utf8(temp_name(path_to_utf8(target_.filename())));
    fd_ = open_new(os_path(temp_));
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) fail(std::strerror(errno));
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
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const long n = write_some(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void AtomicFile::commit() {
  flush();
  // Sync before the rename, so that after a crash the name points either
  // at the old content or at the whole new one.
  if (sync_fd(fd_) != 0) fail(std::strerror(errno));
  const int fd = fd_;
  fd_ = -1;
  if (close_fd(fd) != 0) fail(std::strerror(errno));
#ifdef _WIN32
  if (!MoveFileExW(os_path(temp_).c_str(), os_path(target_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fail(replace_failure());
  }
#else
  std::error_code ec;
  std::filesystem::rename(temp_, target_, ec);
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
