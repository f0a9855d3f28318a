// One process at a time writing a folder: those that would make, replace
// or clean up a folder take its lock first. It is a lock file (for a
// dictionary folder, ".NAME.lock" beside it), held with flock() on POSIX
// and by a handle that shares nothing on Windows; the system lets go of it
// when its process ends, however it ends.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace sorvika {

// Where a lock is kept, and what it keeps apart, for the message when it
// cannot be taken ("two sorvika-dic from writing the same folder").
struct LockPlace {
  std::filesystem::path file;
  std::string keeps_apart;
};

class FolderLock {
 public:
  // Makes the folder the lock file is in when missing. While another
  // process holds the lock, calls `on_wait` once and waits for it. Throws
  // OutputError when the lock file cannot be made.
  explicit FolderLock(const LockPlace& place, const std::function<void()>& on_wait = {});
  // The lock of a dictionary folder that sorvika-dic makes or replaces,
  // beside it (file_for).
  explicit FolderLock(const std::filesystem::path& dir,
                      const std::function<void()>& on_wait = {});
  ~FolderLock();  // removes the lock file, then lets go
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // The lock file of `dir`.
  static std::filesystem::path file_for(const std::filesystem::path& dir);

 private:
  std::filesystem::path file_;
  std::string keeps_apart_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace sorvika
