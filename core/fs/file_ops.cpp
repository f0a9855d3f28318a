/*
 * Gives the file calls one form on Windows and POSIX, working on integer descriptors and reporting
 * failure through errno. A file comes from open_new(), open_existing() or open_unnamed(); on
 * POSIX, hold() must follow open_new() to lock the new file, while on Windows opening it is
 * enough. write_some() and read_some() may move fewer bytes than asked, and write_all() repeats
 * the former until everything is out.
 */
#include "fs/file_ops.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace sorvika::file_ops {

namespace {

// Each thread has its own generator, so no lock is needed. A name that is already taken is no
// harm: open_unnamed() creates exclusively and tries another.
std::string unnamed_name() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return ".sorvika-spool-" + std::to_string(rng());
}

}  // namespace

#ifdef _WIN32

namespace {

// errno for what CreateFileW said, as the C runtime's own open would set it.
int errno_from(DWORD code) {
  switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    default: return EINVAL;
  }
}

// Takes over the handle: the descriptor owns it on success, and on failure it is closed here. The
// file is deleted as well, which is right only because both callers pass a handle made with
// CREATE_NEW, never one to an earlier file.
int descriptor_of(HANDLE h, int flags, const std::filesystem::path& p) {
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_from(GetLastError());
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileW(p.c_str());
    // Set last, as the two calls before it may change errno.
    errno = EMFILE;
  }
  return fd;
}

}  // namespace

// The temporary file shares no delete access: while it is open, neither
// another program nor a later run's cleanup can remove or rename it. Its
// own DELETE access lets commit() rename it through the handle.
int open_new(const std::filesystem::path& p) {
  return descriptor_of(CreateFileW(p.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr),
                       _O_WRONLY, p);
}
// Nothing is left to do: the share mode given in open_new() has held the file since it was made.
bool hold(int, const std::filesystem::path&) { return true; }
int open_existing(const std::filesystem::path& p) {
  return _wopen(p.c_str(), _O_WRONLY | _O_BINARY);
}
int open_unnamed(const std::filesystem::path& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path p = folder / unnamed_name();
    // Shared with no one and deleted by the system when its last handle closes, so the spool goes
    // even if the process is killed.
    const int fd = descriptor_of(
        CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN |
                        FILE_FLAG_DELETE_ON_CLOSE,
                    nullptr),
        _O_RDWR, p);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}
long write_some(int fd, const char* data, std::size_t n) {
  // _write() takes an unsigned count but returns an int, so one call is capped at 1 GiB;
  // write_all() sends 3 GiB in at least three calls.
  return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, 1 << 30)));
}
long read_some(int fd, char* data, std::size_t n) {
  return _read(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, 1 << 30)));
}
long long size_of(int fd) { return _filelengthi64(fd); }
bool seek_to(int fd, std::uint64_t at) {
  return _lseeki64(fd, static_cast<long long>(at), SEEK_SET) >= 0;
}
int cut_to(int fd, std::uint64_t size) {
  // _chsize_s() returns an error number, not -1, and is brought into line with ftruncate() here.
  return _chsize_s(fd, static_cast<long long>(size)) == 0 ? 0 : -1;
}
bool writable(const std::filesystem::path& p) { return _waccess(p.c_str(), 2) == 0; }
int sync_fd(int fd) { return _commit(fd); }
int close_fd(int fd) { return _close(fd); }

#else

int open_new(const std::filesystem::path& p) {
  // O_EXCL makes an existing name fail with EEXIST, even a link that leads nowhere. The umask
  // narrows the mode.
  return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
// Where the file system has no locks, a cleanup cannot lock the file
// either and so leaves it alone too.
bool hold(int fd, const std::filesystem::path& p) {
  // Only a lock held by someone else counts as failure.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  struct stat by_fd, by_name;
  // Between open_new() and the lock, a cleanup may have removed the file or another may have taken
  // its name. The lock is worth something only if the name still leads to this very file.
  return ::fstat(fd, &by_fd) == 0 && ::lstat(p.c_str(), &by_name) == 0 &&
         by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}
int open_existing(const std::filesystem::path& p) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no reader; it is cleared again once
  // the file proves regular. Without O_TRUNC the earlier content stays until the caller writes or
  // cuts it.
  const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // Stands when the file opened but is not a regular one.
  int error = EINVAL;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISREG(st.st_mode) &&
             ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
    return fd;
  } else if (S_ISREG(st.st_mode)) {
    error = errno;
  }
  ::close(fd);
  // Restored after close(), which may set errno itself.
  errno = error;
  return -1;
}
int open_unnamed(const std::filesystem::path& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path p = folder / unnamed_name();
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // With its name removed at once, the file lives only as long as the descriptor, so a killed
    // process leaves nothing behind.
    if (fd >= 0) {
      ::unlink(p.c_str());
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}
long write_some(int fd, const char* data, std::size_t n) { return ::write(fd, data, n); }
long read_some(int fd, char* data, std::size_t n) { return ::read(fd, data, n); }
long long size_of(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}
bool seek_to(int fd, std::uint64_t at) {
  return ::lseek(fd, static_cast<off_t>(at), SEEK_SET) >= 0;
}
int cut_to(int fd, std::uint64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)); }
bool writable(const std::filesystem::path& p) { return ::access(p.c_str(), W_OK) == 0; }
// Flushes the data and what is needed to read it back, such as the size, but not necessarily the
// timestamps.
int sync_fd(int fd) { return ::fdatasync(fd); }
int close_fd(int fd) { return ::close(fd); }

#endif

// If 6 of 10 bytes are taken, the next call sends the 4 from data + 6. A call interrupted by a
// signal before writing anything is repeated; on any other error errno is left for the caller, and
// part of the data may already be written.
bool write_all(int fd, const char* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const long written = write_some(fd, data + done, n - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace sorvika::file_ops
