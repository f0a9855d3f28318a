/*
 * Numbers keys in the order they are first seen, under one lock: the id is the key's index in
 * keys_, which points at the text held in ids_.
 */
#include "study/word_ids.h"

#include <atomic>
#include <limits>

#include "errors.h"

namespace sorvika {

namespace {
std::atomic<std::uint64_t> next_serial{0};
}

WordIds::WordIds() : serial_(next_serial.fetch_add(1, std::memory_order_relaxed)) {}

std::uint32_t WordIds::id(std::string_view key) {
  std::lock_guard lock(mutex_);
  const auto [it, added] =
      ids_.try_emplace(std::string(key), static_cast<std::uint32_t>(keys_.size()));
  if (added) {
    if (keys_.size() == std::numeric_limits<std::uint32_t>::max()) {
      // Taken out again before the throw, so ids_ and keys_ stay equally long.
      ids_.erase(it);
      throw Error("The files hold more than 4,294,967,295 distinct words, more than "
                  "one run can tell apart: give them a part at a time.");
    }
    keys_.push_back(&it->first);
  }
  return it->second;
}

}  // namespace sorvika
