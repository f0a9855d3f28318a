/*
 * Answers questions about what a path leads to by asking the file system, not by comparing
 * spellings. On POSIX, device and inode stand for the file, both in identity_of() and in the test
 * for folders that ignore case. On Windows there is no identity to give, and folders are taken to
 * ignore case. Failures come back as an empty or negative answer and are not thrown.
 */
#include "fs/file_identity.h"

#include <algorithm>
#include <string_view>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fs/paths.h"

namespace sorvika {

#ifdef _WIN32
std::optional<FileIdentity> identity_of(const std::filesystem::path&) {
  return std::nullopt;
}

bool folder_ignores_case(const std::filesystem::path&) { return true; }
#else
std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string with_case_changed(std::string_view name) {
  std::string changed(name);
  for (char& c : changed) {
    // The two cases of an ASCII letter differ only in this bit: 'a' is 0x61 and 'A' is 0x41.
    if (is_ascii_letter(c)) c = static_cast<char>(c ^ 0x20);
  }
  return changed;
}

}  // namespace

bool folder_ignores_case(const std::filesystem::path& folder) {
  const int dir_fd = ::open(folder.empty() ? "." : folder.c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return false;
  DIR* dir = ::fdopendir(dir_fd);
  // Once fdopendir() succeeds, the stream owns dir_fd and closedir() closes it; only on failure
  // must it be closed separately.
  if (dir == nullptr) {
    ::close(dir_fd);
    return false;
  }
  // The first entry with a letter in its name decides: the same file under
  // the other case means the folder ignores case, none or another file
  // that it does not.
  bool ignores = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // This also passes over "." and "..", which have no letter to change.
    if (std::none_of(name.begin(), name.end(), is_ascii_letter)) continue;
    const std::string other = with_case_changed(name);
    struct stat as_named, as_changed;
    // Links are not followed, or two links to one file, named "a" and "A", would pass for a single
    // entry.
    if (::fstatat(dir_fd, entry->d_name, &as_named, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // gone meanwhile
    }
    ignores = ::fstatat(dir_fd, other.c_str(), &as_changed,
                        AT_SYMLINK_NOFOLLOW) == 0 &&
              as_named.st_dev == as_changed.st_dev &&
              as_named.st_ino == as_changed.st_ino;
    break;
  }
  ::closedir(dir);
  return ignores;
}
#endif

std::string special_file_kind(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  const fs::path p = os_path(path);
  std::error_code ec;
  const fs::file_status status = fs::status(p, ec);
  if (ec || !fs::exists(status) || fs::is_regular_file(status) ||
      fs::is_directory(status)) {
    return "";
  }
  std::string kind = "a special file";
  if (fs::is_fifo(status)) {
    kind = "a FIFO";
  } else if (fs::is_block_file(status) || fs::is_character_file(status)) {
    kind = "a device";
  } else if (fs::is_socket(status)) {
    kind = "a socket";
  }
  // The status above is that of the final target, so the name itself needs a second look to tell
  // whether it is a link.
  if (fs::is_symlink(fs::symlink_status(p, ec))) kind = "a link to " + kind;
  return kind;
}

std::string fold_ascii_case(std::string text) {
  for (char& c : text) {
    // Bytes outside A to Z stay as they are, including those of multi-byte UTF-8 characters.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return text;
}

}  // namespace sorvika
