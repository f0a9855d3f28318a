// How often each run of N word ids occurs (N fixed per table; 1 for words),
// in one flat table: a count is an array of small numbers hashed and
// compared without building any text, and the table's memory grows with
// the distinct runs, a few words each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sorvika {

class GramCounts {
 public:
  explicit GramCounts(std::size_t n = 1) : n_(n), stride_(n + 2) {}

  std::size_t n() const { return n_; }
  // Entries are numbered from 0 in the order their runs were first added.
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint32_t* ids(std::size_t entry) const { return data_.data() + entry * stride_; }
  std::uint64_t count(std::size_t entry) const {
    std::uint64_t count = 0;
    std::memcpy(&count, data_.data() + entry * stride_ + n_, sizeof count);
    return count;
  }

  // Adds `count` to the run `ids` (n() of them); returns its entry.
  std::size_t add(const std::uint32_t* ids, std::uint64_t count = 1);
  // Adds one to each of `runs` runs held one after another in `ids`.
  void add_each(const std::uint32_t* ids, std::size_t runs);
  // Adds every run of `more`, whose n() is this one's.
  void add(const GramCounts& more);

 private:
  // Room for `entries` without growing.
  void reserve(std::size_t entries);
  std::size_t add_hashed(const std::uint32_t* ids, std::uint64_t count, std::uint64_t hash);
  // Adds runs(i) `count(i)` times for i below `runs`, looking a few runs
  // ahead so that their slots are on their way from memory in time.
  template <typename Runs, typename Counts>
  void add_ahead(std::size_t runs, const Runs& run, const Counts& count);

  std::size_t n_;
  std::size_t stride_;
  // Each entry's ids and then its count (two halves), side by side, so
  // that a look-up reads one place.
  std::vector<std::uint32_t> data_;
  // Open addressing: a slot holds its entry + 1 (0: empty) in the low
  // half and the run's hash's high half above it, so that most slots of
  // other runs are passed over without reading their ids.
  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
};

}  // namespace sorvika
