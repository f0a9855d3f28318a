#include "fs/atomic_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include "errors.h"
#include "fs/file_attributes.h"
#include "fs/file_identity.h"
#include "fs/file_ops.h"
#include "fs/in_place.h"
#include "fs/paths.h"

namespace sorvika {

using namespace file_ops;

namespace {

#ifdef _WIN32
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
    temp_ = final_.parent_path() / path_from_utf8(temporary_name());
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
    if (!exists || (error != EACCES && error != EPERM && error != EROFS)) {
      fail(std::strerror(error));
    }
    // The folder takes no new file, but the old output may be written
    // over: the new bytes wait in a spool until commit().
    fd_ = open_spool();
    if (fd_ < 0) {
      fail(std::string("the folder takes no new file, and no temporary file could be "
                       "made in ") +
           in_quotes(path_to_utf8(spool_folder())) + " to write it through (" +
           std::strerror(errno) + ")");
    }
    in_place_ = true;
    buffer_.reserve(kFlushSize * 2);
    return;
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
  if (!write_all(fd_, bytes.data(), bytes.size())) fail(std::strerror(errno));
}

void AtomicFile::commit() {
  flush();
  if (in_place_) {
    write_in_place();
    committed_ = true;
    return;
  }
  // Sync before the rename, so that after a crash the name points either
  // at the old content or at the whole new one.
  if (sync_fd(fd_) != 0) fail(std::strerror(errno));
  replace_target();
  committed_ = true;
}

// Written over where it stands, now that the whole output is in the spool.
void AtomicFile::write_in_place() {
  const long long size = size_of(fd_);
  if (size < 0) fail(std::strerror(errno));
  refuse_special_target();
  const int target = open_existing(os_path(final_));
  if (target < 0) {
    const int error = errno;
    refuse_special_target();  // one put there since
    fail(std::strerror(error));
  }
  int error = rewrite_from_spool(target, fd_, static_cast<std::uint64_t>(size));
  if (error == 0 && sync_fd(target) != 0) error = errno;
  if (close_fd(target) != 0 && error == 0) error = errno;
  if (error != 0) fail(std::strerror(error));
  close_handle();  // the spool, which goes with it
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

}  // namespace sorvika
