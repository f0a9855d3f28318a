/*
 * Puts new content into an already open file, using an unnamed spool file as the source.
 * open_spool hands out the spool, and once it is filled rewrite_from_spool copies it over in two
 * passes, the growth first and the overlap second. Both passes run through copy_bytes, which works
 * from the descriptors' current offsets, so seeks on both must come before each pass.
 */
#include "fs/in_place.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "fs/file_ops.h"

namespace sorvika {

namespace fo = file_ops;

std::filesystem::path spool_folder() {
  std::error_code ec;
#ifndef _WIN32
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  if (std::filesystem::is_directory("/var/tmp", ec)) return "/var/tmp";
  return "/tmp";
#else
  return std::filesystem::temp_directory_path(ec);
#endif
}

int open_spool() {
  const std::filesystem::path folder = spool_folder();
  // temp_directory_path reports its failure through `ec` and an empty path, so errno has to be set
  // by hand for the caller.
  if (folder.empty()) {
    errno = ENOENT;
    return -1;
  }
  return fo::open_unnamed(folder);
}

namespace {

// Copies `count` bytes from `from` (at its offset) to `to` (at its
// offset); 0 or the errno of a failure.
int copy_bytes(int from, int to, std::uint64_t count) {
  std::vector<char> buffer(std::size_t{1} << 18);
  while (count > 0) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
    const long got = fo::read_some(from, buffer.data(), want);
    if (got < 0) {
      // Nothing was read, so `count` still holds and the same read is tried again.
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return EIO;  // the spool is shorter than was written to it
    if (!fo::write_all(to, buffer.data(), static_cast<std::size_t>(got))) return errno;
    count -= static_cast<std::uint64_t>(got);
  }
  return 0;
}

}  // namespace

int rewrite_from_spool(int fd, int spool, std::uint64_t size) {
  const long long old_size = fo::size_of(fd);
  if (old_size < 0) return errno;
  // With 100 old bytes and 250 new ones, `over` is 100: bytes 100 to 249 are written first, then 0
  // to 99. With 60 new ones the first pass is skipped and the last cut shortens the file to 60.
  const std::uint64_t over = std::min(size, static_cast<std::uint64_t>(old_size));
  if (size > over) {
    int error = 0;
    if (!fo::seek_to(fd, over) || !fo::seek_to(spool, over)) {
      error = errno;
    } else {
      error = copy_bytes(spool, fd, size - over);
    }
    if (error != 0) {
      fo::cut_to(fd, static_cast<std::uint64_t>(old_size));
      return error;
    }
  }
  if (!fo::seek_to(fd, 0) || !fo::seek_to(spool, 0)) return errno;
  if (const int error = copy_bytes(spool, fd, over); error != 0) return error;
  if (fo::cut_to(fd, size) != 0) return errno;
  return 0;
}

}  // namespace sorvika
