#include "fs/temporary_files.h"

#include <fcntl.h>

#include <random>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fs/paths.h"

namespace sorvika {

namespace {

// ".sorvika-XXXXXXXX.tmp": hidden, unlikely to meet another file, and short
// enough beside any name the file system allows for the output. The
// cleanup of a killed run's files knows them by exactly this shape.
constexpr std::string_view kTempHead = ".sorvika-", kTempTail = ".tmp";
constexpr std::string_view kTempDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t kTempSuffixLength = 8;

std::string random_suffix() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string s(kTempSuffixLength, '0');
  for (char& c : s) c = kTempDigits[rng() % kTempDigits.size()];
  return s;
}

}  // namespace

std::string temporary_name() {
  return std::string(kTempHead) + random_suffix() + std::string(kTempTail);
}

bool is_temporary_name(std::string_view name) {
  if (name.size() != kTempHead.size() + kTempSuffixLength + kTempTail.size() ||
      name.substr(0, kTempHead.size()) != kTempHead ||
      name.substr(name.size() - kTempTail.size()) != kTempTail) {
    return false;
  }
  return name.substr(kTempHead.size(), kTempSuffixLength)
             .find_first_not_of(kTempDigits) == std::string_view::npos;
}

#ifdef _WIN32
void remove_stale_temporaries(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? "." : folder;
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(
      os_path(dir / L".sorvika-*.tmp").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::filesystem::path name(found.cFileName);
    if ((found.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        !is_temporary_name(path_to_utf8(name))) {
      continue;
    }
    // Fails on a living writer's file, which shares no delete access.
    DeleteFileW(os_path(dir / name).c_str());
  } while (FindNextFileW(find, &found));
  FindClose(find);
}
#else
void remove_stale_temporaries(const std::filesystem::path& folder) {
  const int dir_fd = ::open(folder.empty() ? "." : folder.c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (is_temporary_name(entry->d_name)) names.emplace_back(entry->d_name);
  }
  for (const std::string& name : names) {
    // A link is never followed, nor anything but a plain file opened.
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | flags);
    if (fd < 0 && errno == EACCES) {
      fd = ::openat(dir_fd, name.c_str(), O_WRONLY | flags);
    }
    if (fd < 0) continue;
    // A living writer holds its lock; a killed one's went with it. Once
    // locked here, no writer takes the file, so the name still naming the
    // file locked means it is a dead run's.
    struct stat by_fd, by_name;
    if (::fstat(fd, &by_fd) == 0 && S_ISREG(by_fd.st_mode) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, name.c_str(), &by_name, AT_SYMLINK_NOFOLLOW) == 0 &&
        by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino) {
      ::unlinkat(dir_fd, name.c_str(), 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}
#endif

}  // namespace sorvika
