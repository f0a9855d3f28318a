#include "fs/folder_lock.h"

#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "errors.h"
#include "fs/paths.h"

namespace sorvika {

namespace fs = std::filesystem;

fs::path FolderLock::file_for(const fs::path& dir) {
  fs::path d = dir;
  if (!d.has_filename()) d = d.parent_path();  // "x/" is "x"
  std::string name = ".";
  name += path_to_utf8(d.filename());
  name += ".lock";
  return d.parent_path() / path_from_utf8(name);
}

namespace {

[[noreturn]] void cannot(const fs::path& file, const std::string& keeps_apart,
                         const std::string& why) {
  throw OutputError("Cannot lock " + in_quotes(path_to_utf8(file)) + " (" + why +
                    "), which keeps " + keeps_apart + ".");
}

// The lock file's folder, made where it is missing: one that cannot be
// made is the reason, rather than the lock file then "not found".
void make_folder_of(const fs::path& file, const std::string& keeps_apart) {
  const fs::path folder = file.parent_path();
  if (folder.empty()) return;
  std::error_code ec;
  fs::create_directories(os_path(folder), ec);
  if (ec) {
    cannot(file, keeps_apart,
           "its folder " + in_quotes(path_to_utf8(folder)) + " cannot be made: " + ec.message());
  }
}

}  // namespace

FolderLock::FolderLock(const fs::path& dir, const std::function<void()>& on_wait)
    : FolderLock(LockPlace{file_for(dir), "two sorvika-dic from writing the same folder"},
                 on_wait) {}

#ifdef _WIN32

FolderLock::FolderLock(const LockPlace& place, const std::function<void()>& on_wait)
    : file_(place.file), keeps_apart_(place.keeps_apart) {
  make_folder_of(file_, keeps_apart_);
  std::error_code ec;
  bool said = false;
  int denied = 0;
  for (;;) {
    // No sharing at all: a second open fails until this handle closes,
    // and closing it deletes the file.
    HANDLE h = CreateFileW(os_path(file_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                           nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = h;
      return;
    }
    const DWORD err = GetLastError();
    // Access is denied too for a moment while the holder's file is being
    // deleted; for long, or with no file there, it is the folder's.
    const bool deleting = err == ERROR_ACCESS_DENIED && fs::exists(file_, ec) &&
                          ++denied < 50;
    if (err != ERROR_SHARING_VIOLATION && !deleting) {
      cannot(file_, keeps_apart_, "Windows error " + std::to_string(err));
    }
    if (err == ERROR_SHARING_VIOLATION) denied = 0;
    if (!said && on_wait) on_wait();
    said = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

FolderLock::~FolderLock() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

#else

FolderLock::FolderLock(const LockPlace& place, const std::function<void()>& on_wait)
    : file_(place.file), keeps_apart_(place.keeps_apart) {
  make_folder_of(file_, keeps_apart_);
  bool said = false;
  for (;;) {
    // Close-on-exec: a child that kept the descriptor would keep the lock.
    const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) cannot(file_, keeps_apart_, std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        const int err = errno;
        ::close(fd);
        cannot(file_, keeps_apart_, std::strerror(err));
      }
      if (!said && on_wait) on_wait();
      said = true;
      while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
          const int err = errno;
          ::close(fd);
          cannot(file_, keeps_apart_, std::strerror(err));
        }
      }
    }
    // The holder before removes the file as it lets go: a lock on a file
    // no longer at that name locks nothing, so take the one there now.
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(file_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

FolderLock::~FolderLock() {
  if (fd_ < 0) return;
  ::unlink(file_.c_str());
  ::close(fd_);
}

#endif

}  // namespace sorvika
