// The entries of a tagger's feature cache last looked up, by their feature
// string's address, each with its head (what the entry's text starts
// with) copied out: most words are among them, and one is then read from
// one place rather than through the cache's buckets. Kept per tagger from
// block to block (see RecentByTagger).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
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
    cached_ = cache_.size();
    slot.feature = feature;
    slot.entry = &it->second;
    std::memcpy(&slot.head, it->second.data(), sizeof slot.head);
    return slot;
  }

  // Called as each block starts, once the tagger's cache is asked for: a
  // cache that holds fewer entries than were put in it has started afresh
  // (its feature strings with it), and so do the slots.
  void check_cache() {
    if (cache_.size() >= cached_) return;
    slots_.assign(slots_.size(), Slot{});
    cached_ = 0;
  }

 private:
  static constexpr int kBits = 13;
  std::unordered_map<const char*, std::string>& cache_;
  std::size_t cached_ = 0;  // the cache's entries after the last one added
  std::vector<Slot> slots_ = std::vector<Slot>(std::size_t{1} << kBits);
};

// A work's RecentFeatures, one per tagger (per worker) of the run.
template <typename Head>
class RecentByTagger {
 public:
  // The tagger's, for `cache` as its feature_cache just gave it.
  RecentFeatures<Head>& of(const void* tagger,
                           std::unordered_map<const char*, std::string>& cache) {
    std::unique_ptr<RecentFeatures<Head>>* recent = nullptr;
    {
      std::lock_guard lock(mutex_);
      recent = &by_tagger_[tagger];
    }
    if (!*recent) *recent = std::make_unique<RecentFeatures<Head>>(cache);
    (*recent)->check_cache();
    return **recent;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const void*, std::unique_ptr<RecentFeatures<Head>>> by_tagger_;
};

}  // namespace sorvika
