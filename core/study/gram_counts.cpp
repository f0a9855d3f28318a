/*
 * Counts runs of word ids by hashing them into a power-of-two slot table that points into one flat
 * array of entries. Every public add first reserves room for the entries it could create, then
 * ends in add_hashed, which either raises an existing count or appends an entry. That order
 * matters: add_hashed never grows the slots itself and relies on finding an empty one to stop its
 * probe.
 */
#include "study/gram_counts.h"

#include <algorithm>

#include "errors.h"

namespace sorvika {

namespace {

constexpr std::uint64_t kTag = 0xFFFFFFFF00000000u;

std::uint64_t hash_of(const std::uint32_t* ids, std::size_t n) {
  std::uint64_t h = 0x9E3779B97F4A7C15u;
  for (std::size_t i = 0; i < n; ++i) {
    // The multiplication carries differences upward only; the shift then brings high bits down to
    // the low ones, which choose the slot.
    h = (h ^ ids[i]) * 0xBF58476D1CE4E5B9u;
    h ^= h >> 31;
  }
  return h;
}

// A loop, not std::equal: that calls memcmp for a few bytes.
bool same(const std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

void prefetch(const void* at) {
#if defined(__GNUC__)
  __builtin_prefetch(at);
#else
  (void)at;
#endif
}

}  // namespace

std::size_t GramCounts::add(const std::uint32_t* ids, std::uint64_t count) {
  reserve(size_ + 1);
  return add_hashed(ids, count, hash_of(ids, n_));
}

void GramCounts::add_each(const std::uint32_t* ids, std::size_t runs) {
  add_ahead(
      runs, [&](std::size_t i) { return ids + i * n_; }, [](std::size_t) { return 1; });
}

void GramCounts::add(const GramCounts& more) {
  add_ahead(
      more.size(), [&](std::size_t i) { return more.ids(i); },
      [&](std::size_t i) { return more.count(i); });
}

template <typename Runs, typename Counts>
void GramCounts::add_ahead(std::size_t runs, const Runs& run, const Counts& count) {
  // Counts every run as if it were new, so the slots cannot move and the mask and prefetched
  // addresses stay valid throughout.
  reserve(size_ + runs);
  constexpr std::size_t kAhead = 16;
  std::uint64_t hashes[kAhead];
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = 0; i < std::min(runs, kAhead); ++i) {
    hashes[i] = hash_of(run(i), n_);
    prefetch(&slots_[static_cast<std::size_t>(hashes[i]) & mask]);
  }
  for (std::size_t i = 0; i < runs; ++i) {
    // The hashes form a ring, so this one is read before its place is reused: with 20 runs, step 3
    // takes run 3's hash and stores run 19's there.
    const std::uint64_t h = hashes[i % kAhead];
    if (i + kAhead < runs) {
      std::uint64_t& next = hashes[i % kAhead];
      next = hash_of(run(i + kAhead), n_);
      prefetch(&slots_[static_cast<std::size_t>(next) & mask]);
    }
    add_hashed(run(i), count(i), h);
  }
}

std::size_t GramCounts::add_hashed(const std::uint32_t* ids, std::uint64_t count,
                                   std::uint64_t hash) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    const std::uint64_t slot = slots_[at];
    if (slot == 0) {
      const std::size_t entry = size_;
      if (entry + 1 > 0xFFFFFFFFu) {
        throw Error("The files hold more than 4,294,967,294 distinct runs of words, more "
                    "than one run can tell apart: give them a part at a time.");
      }
      slots_[at] = (hash & kTag) | (entry + 1);
      data_.insert(data_.end(), ids, ids + n_);
      data_.resize(data_.size() + 2);
      // Copied bytewise because the count lies at a 32-bit offset that may not suit a 64-bit
      // access.
      std::memcpy(data_.data() + entry * stride_ + n_, &count, sizeof count);
      ++size_;
      return entry;
    }
    if ((slot & kTag) == (hash & kTag)) {
      const std::size_t entry = static_cast<std::size_t>(slot & ~kTag) - 1;
      std::uint32_t* at_entry = data_.data() + entry * stride_;
      // Equal high halves can still belong to different runs, so the ids decide.
      if (same(ids, at_entry, n_)) {
        std::uint64_t sum = 0;
        std::memcpy(&sum, at_entry + n_, sizeof sum);
        sum += count;
        std::memcpy(at_entry + n_, &sum, sizeof sum);
        return entry;
      }
    }
  }
}

void GramCounts::reserve(std::size_t entries) {
  // At most half full: a probe ends within a slot or two.
  if (2 * entries <= slots_.size()) return;
  // Doubling from 64 keeps the size a power of two, as the masks need: a 33rd entry takes 64 slots
  // to 128.
  std::size_t size = std::max<std::size_t>(64, slots_.size());
  while (size < 2 * entries) size *= 2;
  std::vector<std::uint64_t> slots(size, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t entry = 0; entry < size_; ++entry) {
    // Hashed afresh, since a slot keeps only the high half. Entries are distinct, so the first
    // empty slot will do, and their numbers stay as they were.
    const std::uint64_t h = hash_of(ids(entry), n_);
    std::size_t at = static_cast<std::size_t>(h) & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = (h & kTag) | (entry + 1);
  }
  slots_ = std::move(slots);
}

}  // namespace sorvika
