// The few file calls an output's writer needs, alike on POSIX and Windows:
// descriptors as the C runtime gives them on both, failures in errno.
// Only for core/fs's own writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace sorvika::file_ops {

// A new file, write-only, made only when no file has the name. On Windows
// it shares no delete access (see hold).
int open_new(const std::filesystem::path& p);
// Keeps the just made `fd` at `p` from a later run's cleanup for as long as
// it is open (flock on POSIX; on Windows the handle's sharing already
// does). False when a cleanup got to it first: the writer takes another
// name.
bool hold(int fd, const std::filesystem::path& p);
// An existing regular file, write-only; never blocks, as opening a FIFO
// would (EINVAL for anything but a regular file).
int open_existing(const std::filesystem::path& p);
// A read-write file in `folder` that has no name: removed as soon as it is
// made on POSIX, on close on Windows, so that nothing of it outlives the
// process however it ends.
int open_unnamed(const std::filesystem::path& folder);

long write_some(int fd, const char* data, std::size_t n);
long read_some(int fd, char* data, std::size_t n);
// Writes all of `n` bytes; false with errno set on a failure.
bool write_all(int fd, const char* data, std::size_t n);
long long size_of(int fd);
bool seek_to(int fd, std::uint64_t at);
int cut_to(int fd, std::uint64_t size);
bool writable(const std::filesystem::path& p);
int sync_fd(int fd);
int close_fd(int fd);

}  // namespace sorvika::file_ops
