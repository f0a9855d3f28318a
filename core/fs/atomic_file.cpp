#include "fs/atomic_file.h"

#include <fcntl.h>

#include <algorithm>
#include <string_view>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <dirent.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#endif

#include "errors.h"
#include "fs/file_identity.h"
#include "fs/paths.h"

namespace sorvika {

namespace {

#ifdef _WIN32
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
// The temporary file shares no delete access: while it is open, neither
// another program nor a later run's cleanup can remove or rename it. Its
// own DELETE access lets commit() rename it through the handle.
int open_new(const std::filesystem::path& p) {
  HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_from(GetLastError());
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h),
                                 _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileW(p.c_str());
    errno = EMFILE;
  }
  return fd;
}
// Held from its creation by the handle's sharing.
bool hold(int, const std::filesystem::path&) { return true; }
long write_some(int fd, const char* data, std::size_t n) {
  return _write(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, 1 << 30)));
}
int open_existing(const std::filesystem::path& p) {
  return _wopen(p.c_str(), _O_WRONLY | _O_BINARY);
}
long long size_of(int fd) { return _filelengthi64(fd); }
bool seek_to(int fd, std::uint64_t at) {
  return _lseeki64(fd, static_cast<long long>(at), SEEK_SET) >= 0;
}
int cut_to(int fd, std::uint64_t size) {
  return _chsize_s(fd, static_cast<long long>(size)) == 0 ? 0 : -1;
}
bool writable(const std::filesystem::path& p) {
  return _waccess(p.c_str(), 2) == 0;
}
int sync_fd(int fd) { return _commit(fd); }
int close_fd(int fd) { return _close(fd); }

bool in_use(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION || code == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Why a rename over the target failed, in words that say what to do.
std::string replace_failure(DWORD code = GetLastError()) {
  if (in_use(code)) {
    return "it is in use by another program (or not writable). Close it "
           "there, then try again";
  }
  return std::system_category().message(static_cast<int>(code));
}
#else
int open_new(const std::filesystem::path& p) {
  return ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
// Locks the new temporary file for as long as it is open, so that a later
// run's cleanup leaves it alone. False when a cleanup got to it first (it
// locked or removed it between open() and here): that cleanup will remove
// it, and the writer takes another name. Where the file system has no
// locks, the cleanup cannot lock it either and so leaves it alone too.
bool hold(int fd, const std::filesystem::path& p) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  struct stat by_fd, by_name;
  return ::fstat(fd, &by_fd) == 0 && ::lstat(p.c_str(), &by_name) == 0 &&
         by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}
long write_some(int fd, const char* data, std::size_t n) {
  return ::write(fd, data, n);
}
// Never blocks, as opening a FIFO for writing would until a reader came,
// and keeps nothing open but a regular file (EINVAL for anything else).
int open_existing(const std::filesystem::path& p) {
  const int fd =
      ::open(p.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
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
  errno = error;
  return -1;
}
long long size_of(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}
bool seek_to(int fd, std::uint64_t at) {
  return ::lseek(fd, static_cast<off_t>(at), SEEK_SET) >= 0;
}
int cut_to(int fd, std::uint64_t size) {
  return ::ftruncate(fd, static_cast<off_t>(size));
}
bool writable(const std::filesystem::path& p) {
  return ::access(p.c_str(), W_OK) == 0;
}
int sync_fd(int fd) { return ::fdatasync(fd); }
int close_fd(int fd) { return ::close(fd); }

#ifdef __linux__
// The extended attributes that a rewritten file keeps: the user's own and
// the access ACL. Others belong to the system (security labels, the
// folder's default ACL) and are left to it.
bool is_kept_attribute(std::string_view name) {
  return name.starts_with("user.") || name == "system.posix_acl_access";
}

// Copies those attributes of `old` to the file open as `fd`. An access ACL
// that the new file took from its folder's default ACL goes when the old
// file had none, so that no one gains access by the rewrite. Best effort,
// as for the mode: a file system without them still takes the output.
void keep_attributes(int fd, const std::filesystem::path& old) {
  constexpr const char* kAccessAcl = "system.posix_acl_access";
  std::vector<char> names;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = ::listxattr(old.c_str(), nullptr, 0);
    if (size < 0) return;  // none to be had: leave the new file as it is
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::listxattr(old.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return;  // ERANGE: grown meanwhile, so ask again
    names.clear();
  }
  bool had_acl = false;
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    if (!is_kept_attribute(name)) continue;
    const ssize_t size = ::getxattr(old.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got =
        ::getxattr(old.c_str(), name.c_str(), value.data(), value.size());
    if (got < 0) continue;
    if (name == kAccessAcl) had_acl = true;
    if (::fsetxattr(fd, name.c_str(), value.data(),
                    static_cast<std::size_t>(got), 0) != 0) {
      // Not kept, then: the file system or the user may not set it.
    }
  }
  if (!had_acl && ::fremovexattr(fd, kAccessAcl) != 0) {
    // ENODATA: it had none either.
  }
}
#endif

// The temporary file takes the old file's mode bits, its group where the
// user may give it (a member of that group), and for root its owner, as
// the file keeps them when a plain program writes it over; then its ACL
// and user attributes. Best effort: a file system without them still takes
// the output.
void keep_owner_and_mode(int fd, const std::filesystem::path& old) {
  struct stat st;
  if (::stat(old.c_str(), &st) != 0) return;
  // The owner first: changing it clears the set-ID bits.
  if (::geteuid() == 0) {
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Root's own file, then.
    }
  } else if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // EPERM: not a member of the group, so the user's own group.
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) {
    // The default mode, then.
  }
#ifdef __linux__
  // After the mode, which would otherwise change the ACL's mask.
  keep_attributes(fd, old);
#endif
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

std::string temp_name() {
  return std::string(kTempHead) + random_suffix() + std::string(kTempTail);
}

// Only a regular file is ever replaced or written over: a device, a FIFO or
// a socket is not an output's, and renaming over it would destroy it.
std::string special_target_reason(const std::string& kind) {
  return "it is " + kind +
         ", not a regular file, so it was left as it is. Remove it or "
         "choose another name, then try again";
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target)
    : target_(std::move(target)), final_(past_links(target_)) {
  const std::filesystem::path os_final = os_path(final_);
  std::error_code ec;
  const auto status = std::filesystem::status(os_final, ec);
  if (std::filesystem::is_directory(status)) {
    fail("a folder of that name is in the way");
  }
  refuse_special_target();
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
    if (fd_ < 0) {
      if (error != EEXIST) break;
      continue;
    }
    if (!hold(fd_, os_path(temp_))) {
      close_fd(fd_);
      fd_ = -1;
      error = EEXIST;
    }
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
  if (committed_) return;
  std::error_code ec;
#ifdef _WIN32
  close_handle();  // a file open without delete sharing cannot be removed
  if (!temp_.empty()) std::filesystem::remove(os_path(temp_), ec);
#else
  // Removed while still locked, so that no cleanup takes it meanwhile.
  if (!temp_.empty()) std::filesystem::remove(temp_, ec);
  close_handle();
#endif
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
    // Written over where it stands, once the whole output is ready.
    refuse_special_target();
    fd_ = open_existing(os_path(final_));
    if (fd_ < 0) {
      const int error = errno;
      refuse_special_target();  // one put there since
      fail(std::strerror(error));
    }
    write_in_place();
  } else {
    flush();
  }
  // Sync before the rename, so that after a crash the name points either
  // at the old content or at the whole new one.
  if (sync_fd(fd_) != 0) fail(std::strerror(errno));
  if (in_place_) {
    const int fd = fd_;
    fd_ = -1;
    if (close_fd(fd) != 0) fail(std::strerror(errno));
    committed_ = true;
    return;
  }
  replace_target();
  committed_ = true;
}

// Renames the temporary file over the target while it is still open and
// held, so that no cleanup can take it between its closing and the rename.
void AtomicFile::replace_target() {
#ifdef _WIN32
  if (replace_existing()) return;
  const std::wstring to =
      std::filesystem::absolute(os_path(final_)).native();
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) +
                           to.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, to.c_str(), (to.size() + 1) * sizeof(wchar_t));
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (SetFileInformationByHandle(h, FileRenameInfo, info,
                                 static_cast<DWORD>(buffer.size()))) {
    close_handle();
    return;
  }
  // A file system that renames no open file (or a target in use, which
  // the move below reports in its own words): closed, then moved.
  close_handle();
  if (!MoveFileExW(os_path(temp_).c_str(), os_path(final_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fail(replace_failure());
  }
#else
  // Checked again at the last moment, against one put there meanwhile.
  refuse_special_target();
  std::error_code ec;
  std::filesystem::rename(temp_, final_, ec);
  if (ec) fail(ec.message());
  // Synced above: closing can no longer lose what was written.
  close_handle();
#endif
}

#ifdef _WIN32
// An existing output is replaced as editors replace a file: ReplaceFileW
// gives the new content the old file's ACL, attributes, creation time and
// streams, so that a file shared with others stays shared. The hidden,
// system and not-indexed attributes are also set on the new file
// beforehand, which keeps them where ReplaceFileW cannot (and through the
// fallback below). ReplaceFileW takes no open replacement, so the temporary
// file is closed first; should a concurrent run's cleanup take it in that
// moment, both calls fail and the old file stays. False when there is no
// file to replace.
bool AtomicFile::replace_existing() {
  const std::filesystem::path os_final = os_path(final_);
  const DWORD old = GetFileAttributesW(os_final.c_str());
  if (old == INVALID_FILE_ATTRIBUTES) return false;
  // A file held open without delete sharing cannot be replaced: said at
  // once, before ReplaceFileW tries (which under Wine leaves a file of its
  // own behind when it fails there).
  const HANDLE probe = CreateFileW(
      os_final.c_str(), DELETE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (in_use(code)) fail(replace_failure(code));
  } else {
    CloseHandle(probe);
  }
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if ((old & kKept) != 0) {
    FILE_BASIC_INFO basic{};  // times of zero are left as they are
    // New content: marked for the next backup, as any write marks it.
    basic.FileAttributes = (old & kKept) | FILE_ATTRIBUTE_ARCHIVE;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) {
      // Best effort: the content matters more than its attributes.
    }
  }
  close_handle();
  const std::filesystem::path os_temp = os_path(temp_);
  if (ReplaceFileW(os_final.c_str(), os_temp.c_str(), nullptr,
                   REPLACEFILE_IGNORE_MERGE_ERRORS |
                       REPLACEFILE_IGNORE_ACL_ERRORS,
                   nullptr, nullptr)) {
    return true;
  }
  const DWORD code = GetLastError();
  // In use or not writable: both files are as they were.
  if (in_use(code)) fail(replace_failure(code));
  // A file system that cannot replace this way, or the old file already
  // put aside (ERROR_UNABLE_TO_MOVE_REPLACEMENT): the new file is moved
  // into place.
  if (!MoveFileExW(os_temp.c_str(), os_final.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fail(replace_failure());
  }
  return true;
}
#endif

// The earlier output stays whole until the new one is sure to fit: what
// goes past its end is written first, and a full disk there cuts the file
// back to it. Only then is the rest written over it, which takes no new
// room (save on file systems that copy on write).
void AtomicFile::write_in_place() {
  const std::string_view all = buffer_;
  const long long old_size = size_of(fd_);
  if (old_size < 0) fail(std::strerror(errno));
  const std::size_t over =
      std::min(all.size(), static_cast<std::size_t>(old_size));
  if (all.size() > over) {
    try {
      if (!seek_to(fd_, over)) fail(std::strerror(errno));
      write_out(all.substr(over));
    } catch (...) {
      cut_to(fd_, static_cast<std::uint64_t>(old_size));
      throw;
    }
  }
  if (!seek_to(fd_, 0)) fail(std::strerror(errno));
  write_out(all.substr(0, over));
  if (cut_to(fd_, all.size()) != 0) fail(std::strerror(errno));
  buffer_.clear();
}

void AtomicFile::close_handle() {
  if (fd_ >= 0) {
    close_fd(fd_);
    fd_ = -1;
  }
}

void AtomicFile::refuse_special_target() {
  const std::string kind = special_file_kind(target_);
  if (!kind.empty()) fail(special_target_reason(kind));
}

void check_replaceable(const std::filesystem::path& target) {
  const std::string kind = special_file_kind(target);
  if (!kind.empty()) {
    throw OutputError("Cannot write " + in_quotes(path_to_utf8(target)) + ": " +
                      special_target_reason(kind) + ".");
  }
}

void AtomicFile::fail(const std::string& what) {
  throw OutputError("Cannot write " + in_quotes(path_to_utf8(target_)) + ": " +
                    what + ".");
}

std::filesystem::path final_target(const std::filesystem::path& target) {
  return past_links(target);
}

std::filesystem::path temporary_folder(const std::filesystem::path& target) {
  return past_links(target).parent_path();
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
