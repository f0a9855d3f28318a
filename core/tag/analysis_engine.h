// Sorvika's own analysis over MeCab's compiled dictionary, read in place:
// the lattice and best path of MeCab 0.996's one-best analysis, rule for
// rule, so that every line gets MeCab's words and features. It is faster
// for compact nodes reused from line to line, and the left words' costs
// and IDs gathered once per position.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "fs/zeroed_memory.h"
#include "tag/mecab_files.h"
#include "tag/slab.h"

namespace sorvika {

// One word of the best path.
struct AnalysedWord {
  std::uint32_t offset;  // where its surface starts in the sentence
  std::uint32_t length;  // the surface's bytes
  const char* feature;   // in the dictionary: the same for every occurrence
  bool unknown;          // made from the unknown-word entries
};

// Why the engine cannot give MeCab's results with the compiled dictionary
// in `dicdir` (its dicrc asks for a mode it does not do, or its charset is
// not UTF-8), so that MeCab analyses with it; "" when it can. For a folder
// of sources (`compiled` false) only the dicrc counts: they are compiled
// for UTF-8.
std::string engine_refusal(const std::filesystem::path& dicdir, bool compiled = true);

// The dictionary and its settings, shared by every worker of a run.
class AnalysisEngine {
 public:
  // The engine for the dictionary in `dicdir` with the user dictionaries
  // MeCab would load beside it (`user_dic`, else those its dicrc names),
  // or nothing, with the reason in `why_not`, when the dictionary asks for
  // something it does not do as MeCab does. Files are expected to have
  // passed check_dictionary_files. Throws DictionaryError or InputError
  // when a file cannot be read.
  static std::unique_ptr<const AnalysisEngine> open(
      const std::filesystem::path& dicdir, const std::optional<std::filesystem::path>& user_dic,
      std::string& why_not);

 private:
  friend class EngineLattice;
  AnalysisEngine(const std::filesystem::path& dicdir,
                 const std::vector<std::filesystem::path>& user_dics);

  DictionaryFile system_;
  std::vector<std::unique_ptr<DictionaryFile>> users_;
  DictionaryFile unknown_;
  MatrixFile matrix_;
  CharFile chars_;
  std::vector<const DictionaryFile*> dictionaries_;  // the system's, then users'
  std::vector<std::pair<const DicToken*, std::size_t>> unknown_tokens_;  // by class
  std::string unknown_feature_;  // dicrc's unk-feature, or empty
  CharInfo space_;
  std::size_t max_grouping_ = 24;
  bool prefetch_costs_ = false;  // see EngineLattice::connect
};

// One worker's lattice, reused for every sentence.
class EngineLattice {
 public:
  explicit EngineLattice(const AnalysisEngine& engine);

  // The best path's words of `sentence`, which must be followed in memory
  // by a NUL (as a std::string's bytes are): MeCab looks at the byte after
  // the end. Throws AnalysisError("too long sentence.") where MeCab's path
  // costs overflow.
  const std::vector<AnalysedWord>& analyse(std::string_view sentence);

 private:
  struct Node {
    long cost;              // MeCab's path cost: its `long`, 32 bits on Windows
    const char* feature;
    std::int32_t prev;
    std::int32_t next_ending;  // the next node in its end position's list
    std::uint32_t begin;       // the surface's offset
    std::uint16_t length;      // MeCab keeps lengths in 16 bits
    std::uint16_t rlength;     // with the white space before the surface
    std::uint16_t left_id;
    std::uint16_t right_id;
    std::int16_t word_cost;
    bool unknown;
  };

  // Makes the words that start at `pos` (after its white space), in MeCab's
  // order.
  void look_up(const char* sentence_end, std::size_t pos);
  void add_unknown(CharInfo info, const char* begin, const char* surface,
                   const char* surface_end);
  // The system dictionary's keys that are prefixes of `key[0, length)`,
  // into matches_.
  void system_prefixes(const char* key, std::size_t length);
  // Gives each word made since `first` its best left word; false where
  // every path overflows.
  bool connect(std::size_t pos, std::size_t first);
  // The words made from `first` to `done`, connected as MeCab does it.
  bool connect_plainly(std::size_t pos, std::size_t first, std::size_t done);

  const AnalysisEngine& engine_;
  const char* sentence_ = nullptr;
  bool keyed_ = true;  // costs and places fit one number (see connect)
  Slab<Node> nodes_;
  // At each byte: the newest node ending there, and how many do.
  struct Ending {
    std::int32_t newest;
    std::uint32_t count;
  };
  std::vector<Ending> ending_at_;
  std::vector<DicMatch> matches_;
  // The last run of one class scanned for grouping, as the lookup of the
  // character `from` will scan it: its end, the `limit` it was scanned to,
  // its characters from `from`, and the class of the character before.
  struct Run {
    const char* from = nullptr;
    const char* end = nullptr;
    const char* limit = nullptr;
    std::size_t count = 0;
    std::uint32_t kind = 0;
  };
  Run run_;
  // The words ending at the position connected, one per right ID.
  struct Left {
    long cost;
    std::int32_t node;
    std::uint32_t place;  // its place in MeCab's list
    std::uint16_t right_id;
  };
  Slab<Left> lefts_;
  Slab<std::int64_t> keys_;  // see connect
  Slab<std::uint16_t> key_ids_;
  Slab<std::int32_t> nodes_in_list_;  // by place
  // Per position (stamp): the left words kept for each right ID, and the
  // best left word found for each left ID.
  struct Seen {
    std::uint32_t stamp = 0;
    std::uint32_t slot = 0;
  };
  struct Best {
    long cost = 0;
    std::uint32_t stamp = 0;
    std::int32_t node = 0;
  };
  std::uint32_t stamp_ = 0;
  // Zeroed pages from the system, touched only where an ID is used: a
  // worker that analyses one short line costs little to start.
  template <typename T>
  struct Zeroed {
    static_assert(std::is_trivially_copyable_v<T>);
    explicit Zeroed(std::size_t n) : memory(n * sizeof(T)) {}
    T& operator[](std::size_t i) { return static_cast<T*>(memory.data())[i]; }
    void clear() { memory.clear(); }
    ZeroedMemory memory;
  };
  // Where the system dictionary's search stands after each character of
  // three bytes (indexed by its bits), found on the character's first
  // look-up: most words start with one, and its bytes are three steps
  // through a large array.
  struct Start {
    std::int32_t state = 0;
    DictionaryFile::Walk walk{};  // none yet until the first look-up
  };
  Zeroed<Start> starts_;
  Zeroed<Seen> right_id_seen_;
  Zeroed<Best> left_id_best_;
  std::vector<AnalysedWord> words_;
};

}  // namespace sorvika
