/*
 * Opens a file in two stages and hands it out as a move-only InputFile that owns the handle.
 * open_input first judges the path by its kind, then opens it, and on POSIX judges the opened
 * descriptor again, so that what is read is what was checked. Reads advance the handle's own
 * position, so read and read_up_to continue from where the last one ended. Failures leave as
 * InputError with the path as given, while the system calls get the path from os_path.
 */
#include "read/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "errors.h"
#include "fs/file_identity.h"
#include "fs/paths.h"

namespace sorvika {

namespace {

[[noreturn]] void refuse_special_input(const std::string& name,
                                       const std::string& kind) {
  throw InputError("Cannot read " + in_quotes(name) + ": it is " + kind +
                   ", not a regular file.");
}

// A folder, or what is not a regular file, is refused by its kind before
// it is opened at all.
void check_readable_kind(const std::filesystem::path& given) {
  const std::filesystem::path file = os_path(given);
  // With an error_code, is_directory does not throw: a path that cannot be examined counts as no
  // folder and goes on to the next check.
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    throw InputError("Cannot read " + in_quotes(path_to_utf8(given)) +
                     ": it is a folder.");
  }
  const std::string kind = special_file_kind(given);
  if (!kind.empty()) refuse_special_input(path_to_utf8(given), kind);
}

[[noreturn]] void cannot_open(const std::filesystem::path& given) {
  throw InputError("Cannot open " + in_quotes(path_to_utf8(given)) + ": " +
                   std::strerror(errno) + ".");
}

}  // namespace

InputFile open_input(const std::filesystem::path& given) {
  check_readable_kind(given);
  // Built before the handle exists, so that each throw below closes whatever was opened through
  // the destructor.
  InputFile in(given);
  const std::filesystem::path file = os_path(given);
#ifdef _WIN32
  in.file_ = _wfopen(file.c_str(), L"rb");
  if (in.file_ == nullptr) cannot_open(given);
  in.size_ = in.stamp().size;
#else
  // Opened without blocking, and read only once it is known to be a
  // regular file: one put there since the look above is refused too.
  in.fd_ = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in.fd_ < 0) cannot_open(given);
  struct stat st;
  // Only O_NONBLOCK is taken out of the flags, the others being read back first. From here on
  // reads wait for data in the usual way.
  if (::fstat(in.fd_, &st) != 0 ||
      ::fcntl(in.fd_, F_SETFL, ::fcntl(in.fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
    in.fail_reading();
  }
  if (S_ISDIR(st.st_mode)) {
    throw InputError("Cannot read " + in_quotes(path_to_utf8(given)) +
                     ": it is a folder.");
  }
  if (!S_ISREG(st.st_mode)) {
    // Said as the look before opening would say it.
    const std::string kind = special_file_kind(given);
    // The path may name something else by now than the open descriptor does, so an empty kind
    // still ends in a refusal.
    refuse_special_input(path_to_utf8(given),
                         kind.empty() ? "a special file" : kind);
  }
  in.size_ = static_cast<std::uint64_t>(st.st_size);
#endif
  return in;
}

std::string read_input_head(const std::filesystem::path& file,
                            std::size_t limit) {
  return open_input(file).read_up_to(limit);
}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), size_(other.size_) {
#ifdef _WIN32
  file_ = std::exchange(other.file_, nullptr);
#else
  // The source is left with -1, which close() passes over, so the descriptor has one owner and is
  // closed once.
  fd_ = std::exchange(other.fd_, -1);
#endif
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    // The handle held until now must go first: overwriting it would leak it.
    close();
    path_ = std::move(other.path_);
    size_ = other.size_;
#ifdef _WIN32
    file_ = std::exchange(other.file_, nullptr);
#else
    fd_ = std::exchange(other.fd_, -1);
#endif
  }
  return *this;
}

InputFile::~InputFile() { close(); }

void InputFile::close() noexcept {
#ifdef _WIN32
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
#else
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
#endif
}

void InputFile::fail_reading() const {
  throw InputError("Cannot read " + in_quotes(path_to_utf8(path_)) + ": " +
                   std::strerror(errno) + ".");
}

// Fills the buffer across short reads, so a caller may take a count below `size` as the end of the
// file.
std::size_t InputFile::read(char* into, std::size_t size) {
  std::size_t got = 0;
#ifdef _WIN32
  got = std::fread(into, 1, size, file_);
  if (got < size && std::ferror(file_)) fail_reading();
#else
  while (got < size) {
    const ssize_t n = ::read(fd_, into + got, size - got);
    if (n == 0) break;
    if (n < 0) {
      // A signal came before any byte was read: nothing is lost by asking again.
      if (errno == EINTR) continue;
      fail_reading();
    }
    got += static_cast<std::size_t>(n);
  }
#endif
  return got;
}

std::string InputFile::read_up_to(std::size_t limit) {
  std::string bytes;
  // Only a reservation: the loop goes by what read returns, so a file that has grown since it was
  // opened is still read up to `limit`.
  bytes.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(size_, limit)));
  char buffer[1 << 16];
  while (bytes.size() < limit) {
    const std::size_t n = read(buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  return bytes;
}

InputStamp InputFile::stamp() const {
#ifdef _WIN32
  BY_HANDLE_FILE_INFORMATION info;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
  if (!GetFileInformationByHandle(handle, &info)) {
    throw InputError("Cannot read " + in_quotes(path_to_utf8(path_)) + ".");
  }
  // Size and time each come as two 32-bit halves. The high one is widened before the shift, which
  // would otherwise push its bits out.
  return {(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
              info.nFileSizeLow,
          static_cast<std::int64_t>(
              (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime)
               << 32) |
              info.ftLastWriteTime.dwLowDateTime)};
#else
  struct stat st;
  if (::fstat(fd_, &st) != 0) fail_reading();
  // Seconds are widened to 64 bits before they are multiplied: 2 s and 5 ns give 2000000005.
  return {static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
              st.st_mtim.tv_nsec};
#endif
}

}  // namespace sorvika
