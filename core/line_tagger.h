// Turns one trimmed line into its line result: segmentation (every word
// followed by a space, then a line feed) or tagging at depth N (word_f1_..._fN
// tokens joined by spaces). One per thread; the model may be shared.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mecab_model.h"
#include "modes.h"

namespace sorvika {

class LineTagger {
 public:
  // Throws DictionaryError when MeCab cannot make a tagger.
  explicit LineTagger(const MecabModel& model);
  ~LineTagger();
  LineTagger(const LineTagger&) = delete;
  LineTagger& operator=(const LineTagger&) = delete;

  // Appends the line result of `line` to `out`. The line feed that ends a
  // segmentation result is appended as `line_end`.
  void append_result(std::string_view line, const Mode& mode, std::string& out,
                     std::string_view line_end = "\n");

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
  // Two taggers of one model: `tagger` for tagging, `wakati` for
  // segmentation. One lattice is reused for every line.
  std::unique_ptr<MeCab::Tagger, TaggerDeleter> tagger;
  std::unique_ptr<MeCab::Tagger, TaggerDeleter> wakati;
  std::unique_ptr<MeCab::Lattice, LatticeDeleter> lattice;

  // "_f1_..._fN" for each feature string seen at `cached_depth_`, or
  // nothing for "BOS/EOS". MeCab hands out the same pointer into the
  // dictionary for every occurrence of a word, so each string is split once.
  const std::string* kept_fields(const char* feature, int depth);
  std::unordered_map<const char*, std::string> kept_;
  int cached_depth_ = 0;
};

// Appends the token for one word at depth N: surface, then the first N
// comma-separated fields of `feature` (all when fewer), each after a "_".
// Returns false, appending nothing, for the sentence-start and -end nodes,
// whose first field is "BOS/EOS".
bool append_token(std::string_view surface, const char* feature, int depth,
                  std::string& out);

}  // namespace sorvika
