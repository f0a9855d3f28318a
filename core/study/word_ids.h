// A run's words as small whole numbers: each distinct key (a word's values
// of the chosen columns, as a count's rows have them) gets an id when it
// is first seen, so that runs of words are counted and merged as arrays of
// ids, and turned back into text once, at the end.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvika {

class WordIds {
 public:
  WordIds();
  WordIds(const WordIds&) = delete;
  WordIds& operator=(const WordIds&) = delete;

  // The id of `key`, the same for the same key on every thread. Throws
  // Error when a run holds more distinct keys than an id can number.
  std::uint32_t id(std::string_view key);
  // The key of `id`, once no thread asks for ids any more.
  const std::string& key(std::uint32_t id) const { return *keys_[id]; }
  std::size_t size() const { return keys_.size(); }

  // Unlike that of any other WordIds of the process: a cache of ids kept
  // with a tagger names the vocabulary they belong to with it.
  std::uint64_t serial() const { return serial_; }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<const std::string*> keys_;  // into ids_, whose nodes stay put
  std::uint64_t serial_;
};

}  // namespace sorvika
