/*
 * Spools bytes to an unnamed file through a memory buffer and reads them back from any offset.
 * Appended bytes gather in buffer_ and go out at offset written_, so the end of the data is
 * written_ plus what is buffered. Writing and reading share one descriptor and its position, so
 * both seek before each transfer.
 */
#include "fs/scratch_file.h"

#include <cerrno>
#include <cstring>

#include "errors.h"
#include "fs/file_ops.h"
#include "fs/in_place.h"
#include "fs/paths.h"

namespace sorvika {

namespace fo = file_ops;

namespace {
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
}

ScratchFile::ScratchFile(std::string purpose) : purpose_(std::move(purpose)) {
  fd_ = open_spool();
  if (fd_ < 0) fail("make", errno);
  buffer_.reserve(kBufferBytes);
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) fo::close_fd(fd_);
}

void ScratchFile::fail(const char* doing, int error) const {
  bool full = error == ENOSPC || error == EFBIG;
#ifdef EDQUOT
  full = full || error == EDQUOT;
#endif
  throw OutputError(std::string("Cannot ") + doing + " the scratch file for " + purpose_ +
                    " in " + in_quotes(path_to_utf8(spool_folder())) + ": " +
                    std::strerror(error) + "." +
                    (full ? " Make room there, or name another folder in TMPDIR (TEMP on "
                            "Windows)."
                          : " Name a folder that exists and can be written in TMPDIR (TEMP "
                            "on Windows)."));
}

void ScratchFile::append(std::string_view bytes) {
  // Only with an empty buffer: bytes still waiting there must reach the file before these.
  if (buffer_.empty() && bytes.size() >= kBufferBytes) {
    write_out(bytes);  // as big as the buffer: not copied first
    return;
  }
  buffer_.append(bytes);
  if (buffer_.size() >= kBufferBytes) flush();
}

void ScratchFile::flush() {
  if (buffer_.empty()) return;
  write_out(buffer_);
  buffer_.clear();
}

void ScratchFile::write_out(std::string_view bytes) {
  if (!fo::seek_to(fd_, written_) || !fo::write_all(fd_, bytes.data(), bytes.size())) {
    fail("write", errno);
  }
  // Moves on only after the whole write, so a throw leaves written_ and buffer_ as they were.
  written_ += bytes.size();
}

std::size_t ScratchFile::read(std::uint64_t at, char* out, std::size_t n) {
  flush();
  if (at >= written_) return 0;
  // at is below written_ here, so the subtraction cannot wrap: 100 bytes written, at 90 and n 64
  // give 10.
  if (n > written_ - at) n = static_cast<std::size_t>(written_ - at);
  if (!fo::seek_to(fd_, at)) fail("read", errno);
  std::size_t got = 0;
  while (got < n) {
    const long part = fo::read_some(fd_, out + got, n - got);
    if (part < 0) {
      if (errno == EINTR) continue;
      fail("read", errno);
    }
    // n was cut to what the file holds, so an early end is an error, not a short read.
    if (part == 0) fail("read", EIO);
    got += static_cast<std::size_t>(part);
  }
  return got;
}

}  // namespace sorvika
