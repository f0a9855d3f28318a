// One line analysed: where a long line is cut into the pieces an analysis
// takes (cut_points, run_cut_points, PieceCutter); a line's words handed to
// a WordSink; and LineTagger, which analyses a trimmed line with the
// model's engine or MeCab's and gives its line result, segmentation (every
// word followed by a space, then a line feed) or tagging at depth N
// (word_f1_..._fN tokens, append_token's, joined by spaces). One LineTagger
// per thread; the model may be shared.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "tag/analysis_engine.h"
#include "tag/char_classes.h"
#include "tag/mecab_model.h"
#include "tag/modes.h"

struct mecab_node_t;  // MeCab::Node

namespace sorvika {

// The most bytes of a line that MeCab analyses at once; longer lines are
// cut into pieces. MeCab's path costs overflow on lines of about a
// megabyte, and its lattice grows by about half a gigabyte per megabyte:
// with UniDic, 64 KiB of real text took 31 MB of heap (256 KiB: 122 MB,
// 1 MiB: 500 MB), besides some 200 MB of dictionary pages shared by every
// thread. Small pieces also keep the path costs far from 2^31, where
// Windows' 32-bit long wraps instead of failing.
inline constexpr std::size_t kMaxPieceBytes = 64 * 1024;

// Where `line` is cut into pieces of at most `bound` bytes: the offset at
// which each piece after the first starts (none for a line within the
// bound). Each cut is just after the last sentence end in reach (and any
// closing brackets or quotes after it), else after the last white space or
// other punctuation, else at the last character boundary; never inside a
// UTF-8 sequence. A first character longer than `bound` is kept whole.
std::vector<std::size_t> cut_points(std::string_view line, std::size_t bound);

// Receives the words of a line in order: each word's surface, MeCab's
// feature string for it (a pointer into the dictionary, the same for every
// occurrence of a word) and the byte offset in the line at which the
// surface starts.
class WordSink {
 public:
  // `unknown`: the dictionary does not know the word (MeCab's unknown-word
  // node).
  virtual void word(std::string_view surface, const char* feature, std::size_t offset,
                    bool unknown) = 0;

 protected:
  ~WordSink() = default;
};

// The most characters of one same-class run (letters, digits, katakana,
// symbols, ...) that MeCab analyses at once. From every position in such a
// run MeCab's unknown-word grouping scans to the run's end, so a piece's
// cost grows with the square of its longest run: a 64 KiB line of letters
// took 6 s. Real text's runs stay far below this (the longest in the Debian
// Reference is 46 characters), and cut at 256 a line of letters costs no
// more per byte than real text.
inline constexpr std::size_t kMaxRunChars = 256;

// Where same-class runs longer than `run_chars` characters are cut: every
// `run_chars` characters from the run's start. Two characters are of one
// run when they share a class of the dictionary's (`classes`), as MeCab
// chains them; white space belongs to no run. A line whose runs are all
// within the bound gets none.
std::vector<std::size_t> run_cut_points(std::string_view line, std::size_t run_chars,
                                        const CharClasses& classes);

// The one place where lines are cut into the pieces MeCab analyses: first
// long runs (run_cut_points), then each stretch between them by size
// (cut_points). Pieces are handed out as NUL-terminated copies: after
// white space that ends a sentence, MeCab looks words up past the given
// length, up to a NUL, and in a view into more text it would read the
// text after the piece, or off the end of the buffer.
class PieceCutter {
 public:
  // Without character classes, runs are not cut.
  explicit PieceCutter(std::size_t piece_bytes = kMaxPieceBytes,
                       std::size_t run_chars = kMaxRunChars,
                       std::shared_ptr<const CharClasses> classes = nullptr)
      : piece_bytes_(piece_bytes), run_chars_(run_chars), classes_(std::move(classes)) {}

  // The offsets at which pieces after the first start.
  std::vector<std::size_t> cuts(std::string_view line) const;

  // Calls `each(const std::string& piece)` for every piece of `line`, in
  // order; a line within every bound is one piece.
  // `each(piece, start)` is also given the piece's offset in the line.
  template <typename Each>
  void for_each(std::string_view line, Each&& each) {
    std::size_t start = 0;
    for (const std::size_t cut : cuts(line)) {
      piece_.assign(line.substr(start, cut - start));
      call(each, start);
      start = cut;
    }
    piece_.assign(line.substr(start));
    call(each, start);
  }

 private:
  std::size_t piece_bytes_;
  std::size_t run_chars_;
  std::shared_ptr<const CharClasses> classes_;
  std::string piece_;

  template <typename Each>
  void call(Each& each, std::size_t start) {
    const std::string& piece = piece_;
    if constexpr (std::is_invocable_v<Each&, const std::string&, std::size_t>) {
      each(piece, start);
    } else {
      each(piece);
    }
  }
};

class LineTagger {
 public:
  // Analyses with the model's engine unless MeCab's is chosen
  // (engine_choice) or the dictionary needs MeCab. Throws DictionaryError
  // when MeCab cannot make a tagger. Lines longer
  // than `piece_bytes`, or with a same-class run longer than `run_chars`,
  // are analysed in pieces (see PieceCutter).
  explicit LineTagger(const MecabModel& model,
                      std::size_t piece_bytes = kMaxPieceBytes,
                      std::size_t run_chars = kMaxRunChars);
  ~LineTagger();
  LineTagger(const LineTagger&) = delete;
  LineTagger& operator=(const LineTagger&) = delete;

  // Appends the line result of `line` to `out`. The line feed that ends a
  // segmentation result is appended as `line_end`. A line cut into pieces
  // gives a result of the same shape, as if MeCab had seen it whole.
  // Throws AnalysisError when MeCab fails on the line (or a piece of it).
  void append_result(std::string_view line, const Mode& mode, std::string& out,
                     std::string_view line_end = "\n");

  // Hands the words of `line` to `sink`, cut into pieces as append_result
  // cuts it. Throws AnalysisError as append_result does. With
  // `surface_lemma` a field index, an unknown word's feature has its
  // surface in that field (its lemma, which the dictionary cannot give):
  // a feature string kept by the tagger, the same for every occurrence of
  // one surface until feature_cache starts afresh.
  void for_each_word(std::string_view line, WordSink& sink, int surface_lemma = -1);

  // Text that a caller derives once per feature string, kept for the
  // tagger's life; it starts empty whenever `key` (what the text was made
  // for) differs from the last call's.
  std::unordered_map<const char*, std::string>& feature_cache(
      std::string_view key);

  // From now on, a stop asked for through `stop` ends append_result and
  // for_each_word with
  // Stopped before their next piece, so that no line holds up a stop long.
  void watch(std::stop_token stop) { stop_ = std::move(stop); }

  // The line result alone, with a plain line feed.
  std::string result(std::string_view line, const Mode& mode) {
    std::string out;
    append_result(line, mode, out);
    return out;
  }

 private:
  struct TaggerDeleter {
    void operator()(MeCab::Tagger* t) const;
  };
  struct LatticeDeleter {
    void operator()(MeCab::Lattice* l) const;
  };
  // Appends the words of one piece: each followed by a space for
  // segmentation, or tokens after a space unless `first` for tagging.
  void append_piece(const std::string& piece, const Mode& mode,
                    std::string& out, bool& first);

  // Analyses one piece; returns its words, offsets into `piece`.
  const std::vector<AnalysedWord>& parse_piece(const std::string& piece);

  // Our engine's lattice, or MeCab's tagger and lattice when MeCab
  // analyses. Either is reused for every line and serves both modes.
  std::unique_ptr<EngineLattice> engine_;
  std::unique_ptr<MeCab::Tagger, TaggerDeleter> tagger;
  std::unique_ptr<MeCab::Lattice, LatticeDeleter> lattice;
  std::vector<AnalysedWord> mecab_words_;
  PieceCutter cutter_;
  std::stop_token stop_;

  // "_f1_..._fN" for each feature string seen at `cached_depth_`, or
  // nothing for "BOS/EOS". MeCab hands out the same pointer into the
  // dictionary for every occurrence of a word, so each string is split once.
  const std::string* kept_fields(const char* feature, int depth);
  std::unordered_map<const char*, std::string> kept_;
  // Recent answers of kept_fields; the map's strings never move.
  struct Recent {
    const char* feature = nullptr;
    const std::string* fields = nullptr;
  };
  static constexpr unsigned kRecentBits = 12;
  std::array<Recent, std::size_t{1} << kRecentBits> recent_{};
  int cached_depth_ = 0;
  std::unordered_map<const char*, std::string> derived_;
  // Unknown words' features with their surface as lemma, by the feature
  // they were made from and the surface (see for_each_word).
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, std::string, KeyHash, std::equal_to<>> surface_lemma_features_;
  std::string surface_lemma_key_;  // reused, so that a look-up makes no string
  std::string derived_key_;
};

// Appends the token for one word at depth N: surface, then the first N
// comma-separated fields of `feature` (all when fewer), each after a "_".
// Returns false, appending nothing, for the sentence-start and -end nodes,
// whose first field is "BOS/EOS".
bool append_token(std::string_view surface, const char* feature, int depth,
                  std::string& out);

}  // namespace sorvika
