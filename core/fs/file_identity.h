// What a path names on disk, for the checks made before a run reads or
// replaces anything: whether two names are one file, what kind of file it
// is, and whether a folder tells names apart by case.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace sorvika {

// The file itself, whatever it is called: its device and inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `path` names, past links; nothing when there is
// no such file (or, on Windows, where names are compared instead).
std::optional<FileIdentity> identity_of(const std::filesystem::path& path);

// For a path that exists, past links, and is neither a regular file nor a
// folder: what it is, as a message says it ("a FIFO", "a device", "a
// socket", or "a link to a device" when the name itself is a link).
// Empty for anything else, a missing file included.
std::string special_file_kind(const std::filesystem::path& path);

// Whether `folder` finds a name whatever the case of its letters, as on
// vfat, exFAT or an ext4 folder with casefold (and always on Windows).
// Told by looking an entry of it up with its ASCII letters' case changed;
// a folder that cannot be read, or has no entry to tell by, counts as
// telling case apart.
bool folder_ignores_case(const std::filesystem::path& folder);

// `text` with its ASCII letters in lower case, as a folder that ignores
// case compares names.
std::string fold_ascii_case(std::string text);

}  // namespace sorvika
