/*
 * Takes zero-filled pages straight from the system and gives them back on destruction. A size of
 * zero asks for nothing and leaves data_ null, which the destructor and clear check for.
 */
#include "fs/zeroed_memory.h"

#include <cstring>
#include <new>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace sorvika {

ZeroedMemory::ZeroedMemory(std::size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
#ifdef _WIN32
  data_ = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (data_ == nullptr) throw std::bad_alloc();
#else
  void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  data_ = at;
#endif
}

ZeroedMemory::~ZeroedMemory() {
  if (data_ == nullptr) return;
#ifdef _WIN32
  VirtualFree(data_, 0, MEM_RELEASE);
#else
  ::munmap(data_, size_);
#endif
}

void ZeroedMemory::clear() {
  // Writes to the whole range, so pages not touched before are touched now.
  if (data_ != nullptr) std::memset(data_, 0, size_);
}

}  // namespace sorvika
