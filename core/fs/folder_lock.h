// One process at a time writing a folder: those that would make, replace
// or clean up `dir` and the folders beside it take its lock first. It is a
// lock file beside the folder (".NAME.lock"), held with flock() on POSIX
// and by a handle that shares nothing on Windows; the system lets go of it
// when its process ends, however it ends.
#pragma once

#include <filesystem>
#include <functional>

namespace sorvika {

class FolderLock {
 public:
  // Makes the folder `dir` is in when missing. While another process holds
  // the lock, calls `on_wait` once and waits for it. Throws OutputError
  // when the lock file cannot be made.
  explicit FolderLock(const std::filesystem::path& dir,
                      const std::function<void()>& on_wait = {});
  ~FolderLock();  // removes the lock file, then lets go
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // The lock file of `dir`.
  static std::filesystem::path file_for(const std::filesystem::path& dir);

 private:
  std::filesystem::path file_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace sorvika
