// A growable array of plain items for the analysis's inner loops: room is
// made once for a step's items, which are then written without a check
// each, and a cleared array keeps its memory for the next sentence.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace sorvika {

template <typename T>
class Slab {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  T* data() { return items_.get(); }
  const T* data() const { return items_.get(); }
  T& operator[](std::size_t i) { return items_[i]; }
  const T& operator[](std::size_t i) const { return items_[i]; }
  T& back() { return items_[size_ - 1]; }

  // Room for `more` items after the last, which push then fills.
  void make_room(std::size_t more) {
    if (capacity_ - size_ < more) grow(size_ + more);
  }
  // Within the room made.
  void push(const T& item) { items_[size_++] = item; }
  void push_back(const T& item) {
    make_room(1);
    push(item);
  }

 private:
  void grow(std::size_t needed) {
    const std::size_t capacity = std::max(needed, capacity_ * 2);
    std::unique_ptr<T[]> items(new T[capacity]);
    std::copy(items_.get(), items_.get() + size_, items.get());
    items_ = std::move(items);
    capacity_ = capacity;
  }

  std::unique_ptr<T[]> items_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace sorvika
