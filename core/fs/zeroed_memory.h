// Memory the system hands over zeroed and backs a page at a time as it is
// first touched, for tables indexed by a dictionary's IDs: a run that
// uses a few of them costs a few pages, not the clearing of the whole.
#pragma once

#include <cstddef>

namespace sorvika {

class ZeroedMemory {
 public:
  // Throws std::bad_alloc when the system has no room.
  explicit ZeroedMemory(std::size_t bytes);
  ~ZeroedMemory();
  ZeroedMemory(const ZeroedMemory&) = delete;
  ZeroedMemory& operator=(const ZeroedMemory&) = delete;

  void* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Zero again.
  void clear();

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace sorvika
