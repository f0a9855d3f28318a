/*
 * Gives read-only access to a whole file's bytes through a memory mapping, with one implementation
 * for Windows and one for POSIX. The constructor opens the file, takes its size, maps it and
 * closes the file again, so only the mapping lasts until the destructor releases it. Any failure
 * on the way throws InputError naming the file.
 */
#include "fs/mapped_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "errors.h"
#include "fs/paths.h"

namespace sorvika {

namespace {

[[noreturn]] void cannot(const std::filesystem::path& file, const std::string& why) {
  throw InputError("Cannot read " + in_quotes(path_to_utf8(file)) + ": " + why + ".");
}

}  // namespace

#ifdef _WIN32

MappedFile::MappedFile(const std::filesystem::path& file) : path_(file) {
  const HANDLE handle =
      CreateFileW(os_path(file).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Write access is not shared, so this also fails while another process has the file open for
  // writing.
  if (handle == INVALID_HANDLE_VALUE) cannot(file, "it cannot be opened");
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) {
    CloseHandle(handle);
    cannot(file, "its size cannot be read");
  }
  size_ = static_cast<std::size_t>(size.QuadPart);
  // Windows refuses to map an empty file, so size 0 succeeds here with no mapping made.
  if (size_ == 0) {
    CloseHandle(handle);
    return;
  }
  mapping_ = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // The mapping object keeps the file open by itself.
  CloseHandle(handle);
  if (mapping_ == nullptr) cannot(file, "it cannot be mapped into memory");
  data_ = static_cast<const char*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
  if (data_ == nullptr) {
    // A constructor that throws never reaches the destructor, so the mapping is closed here.
    CloseHandle(mapping_);
    cannot(file, "it cannot be mapped into memory");
  }
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
}

#else

MappedFile::MappedFile(const std::filesystem::path& file) : path_(file) {
  const int fd = ::open(os_path(file).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) cannot(file, std::strerror(errno));
  struct stat st {};
  // open() with O_RDONLY also succeeds on a folder, which is turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    cannot(file, "it is not a regular file");
  }
  size_ = static_cast<std::size_t>(st.st_size);
  // mmap() rejects a length of 0.
  if (size_ == 0) {
    ::close(fd);
    return;
  }
  void* at = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (at == MAP_FAILED) cannot(file, "it cannot be mapped into memory");
  data_ = static_cast<const char*>(at);
}

MappedFile::~MappedFile() {
  // munmap() needs the mapped length, so size_ must stay as the constructor set it.
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
}

#endif

}  // namespace sorvika
