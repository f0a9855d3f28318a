// The entries of a tagger's feature cache last looked up, by their feature
// string's address, each with its head (what the entry's text starts
// with) copied out: most words are among them, and one is then read from
// one place rather than through the cache's buckets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvika {

template <typename Head>
class RecentFeatures {
 public:
  struct Slot {
    const char* feature = nullptr;
    std::string* entry = nullptr;  // in the cache: the head, then what follows it
    Head head{};
  };

  explicit RecentFeatures(std::unordered_map<const char*, std::string>& cache) : cache_(cache) {}

  // The slot of `feature`, valid until the next look-up;
  // `make(std::string& entry)` fills the entry of a feature string the
  // tagger has not seen, starting with its Head.
  template <typename Make>
  Slot& look_up(const char* feature, const Make& make) {
    Slot& slot = slots_[(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(feature)) *
                         0x9E3779B97F4A7C15u) >> (64 - kBits)];
    if (slot.feature == feature) return slot;
    auto [it, added] = cache_.try_emplace(feature);
    if (added) make(it->second);
    slot.feature = feature;
    slot.entry = &it->second;
    std::memcpy(&slot.head, it->second.data(), sizeof slot.head);
    return slot;
  }

 private:
  static constexpr int kBits = 12;
  std::unordered_map<const char*, std::string>& cache_;
  std::vector<Slot> slots_ = std::vector<Slot>(std::size_t{1} << kBits);
};

}  // namespace sorvika
