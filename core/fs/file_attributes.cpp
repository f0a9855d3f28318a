#include "fs/file_attributes.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>
#endif

namespace sorvika {

#ifndef _WIN32

namespace {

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

}  // namespace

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

}  // namespace sorvika
