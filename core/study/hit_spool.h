// Matches kept on disk, so that a concordance's memory stays bounded
// whatever the number of matches: each hit a compact record in a scratch
// file, read back in the order added or sorted in bounded memory (sorted
// runs on disk, merged).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "study/hit.h"

namespace sorvika {

class ScratchFile;

class HitSpool {
 public:
  HitSpool();  // throws OutputError (no scratch file)
  ~HitSpool();
  HitSpool(const HitSpool&) = delete;
  HitSpool& operator=(const HitSpool&) = delete;

  void add(const Hit& hit);
  std::uint64_t size() const { return count_; }

  // Every hit, in the order added (HitOrder::text, for hits added in text
  // order) or sorted by hit_before. Throws Stopped when `stop` is asked
  // for, and OutputError when the disk fails.
  void each(HitOrder order, const std::function<void(const Hit&)>& take,
            std::stop_token stop = {});

  // The memory a sort holds at most before it writes a sorted run, as
  // hits in memory take it; only ever smaller to show the runs' merge in
  // a test.
  std::size_t sort_bytes = std::size_t{64} << 20;

 private:
  std::unique_ptr<ScratchFile> file_;
  std::string pending_;  // one record at a time
  std::uint64_t count_ = 0;
};

}  // namespace sorvika
