// Own words that conjugate: a new verb or adjective in every form that the
// word it is like has in the dictionary in use.
//
// MeCab has no lookup from a word to its other forms, so they are read
// from sys.dic itself: the word index (a double array of surfaces) is
// walked below like's stem through kana only, the endings of Japanese
// conjugation, and the entries found there that share like's lemma,
// conjugation type and base forms are its paradigm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sorvika {

// One entry of a compiled dictionary.
struct DictionaryEntry {
  std::string surface;
  std::uint16_t left = 0;   // lcAttr
  std::uint16_t right = 0;  // rcAttr
  std::string feature;
};

// The words of a compiled dictionary (sys.dic): its word index is read
// a page at a time, tokens and features on demand.
class SystemWords {
 public:
  // Throws DictionaryError when the file cannot be read as a dictionary.
  explicit SystemWords(const std::filesystem::path& sys_dic);

  // Every entry whose surface is `prefix` followed by at most `max_kana`
  // kana (hiragana, katakana, the long-vowel mark), and whose features
  // start with `feature_start`.
  std::vector<DictionaryEntry> entries_under(std::string_view prefix, std::size_t max_kana,
                                             std::string_view feature_start);

  // Like's forms, each with its fields, by like's features: what conjugate
  // found for one row serves every other row like the same word.
  using Forms = std::vector<std::pair<DictionaryEntry, std::vector<std::string>>>;
  std::unordered_map<std::string, Forms> forms_of_like;

 private:
  // The file is read a page at a time and the pages kept, up to a bound:
  // a walk below one stem touches a few of UniDic's hundreds of MB, and
  // the rows like one word touch the same ones.
  static constexpr std::uint64_t kPageBytes = 16384;
  static constexpr std::size_t kMaxPages = 4096;
  // The bytes of the file from `at` to the end of its page; empty past its
  // end. Valid until the next read.
  std::string_view bytes_at(std::uint64_t at);
  // `n` bytes of the file from `at` into `out`; false past its end.
  bool read_at(std::uint64_t at, std::size_t n, char* out);
  const char* unit(std::int64_t p);
  std::int32_t base(std::int64_t p);
  std::uint32_t check(std::int64_t p);
  void load();
  void collect(std::int64_t b, std::string& key, std::size_t kana_left, int byte_of_kana,
               std::string_view feature_start, std::vector<DictionaryEntry>& out);
  std::optional<DictionaryEntry> entry(std::uint64_t token, const std::string& surface,
                                       std::string_view feature_start);

  std::filesystem::path file_;
  std::ifstream in_;
  // Walks already made, by their arguments: a words file has many rows
  // like one word, each of which would walk below the same stem.
  std::unordered_map<std::string, std::vector<DictionaryEntry>> walked_;
  std::uint64_t units_ = 0;
  std::uint64_t size_ = 0;  // of the file
  std::unordered_map<std::uint64_t, std::string> pages_;
  char unit_[8] = {};
  std::uint64_t tokens_at_ = 0;
  std::uint64_t token_count_ = 0;
  std::uint64_t features_at_ = 0;
  std::uint64_t features_size_ = 0;
};

// Where the fields conjugation reads and rewrites stand, by the
// dictionary's field names; nullopt for a field it does not have.
struct ConjugationLayout {
  std::optional<std::size_t> c_type;     // conjugation type ("*" when none)
  std::optional<std::size_t> c_form;     // conjugation form
  std::optional<std::size_t> orth;       // the form as written
  std::optional<std::size_t> orth_base;  // the base form as written
  std::optional<std::size_t> kana;       // the form's reading
  std::optional<std::size_t> kana_base;  // the base form's reading
  // Fields every form of one word shares (lemma, its reading, base
  // forms, lemma ids): an entry is in like's paradigm when they are equal.
  std::vector<std::size_t> shared;
  // The dictionary keeps its readings in hiragana (JUMANDIC); a row's
  // reading, and the forms' readings given back, are katakana all the same.
  bool hiragana_readings = false;
  // How many kana a form may run past the base form's ending: more where
  // forms hold what others split off (JUMANDIC's 熱|かったろう).
  std::size_t extra_kana = 3;
};

ConjugationLayout conjugation_layout(
    const std::unordered_map<std::string, std::size_t>& index);

// One form of a new word: the surface and reading of the new word in it,
// and like's entry for that form.
struct ConjugatedForm {
  std::string surface;
  std::string reading;  // katakana; "" when the row gives none
  std::uint16_t left = 0;
  std::uint16_t right = 0;
  std::vector<std::string> fields;  // like's form's fields, quotes kept
};

struct Conjugation {
  std::vector<ConjugatedForm> forms;  // empty when like does not conjugate
  std::string problem;                // why the row cannot take like's forms
};

// `surface` (in its base form) and `reading` ("" for none) in every form
// of the word whose fields are `like_fields`. Stems are swapped: the text
// the base form and the forms share (走 of 走る, ハシ of ハシル) is
// replaced by the new word's, found by taking like's ending off the
// surface and the reading.
Conjugation conjugate(SystemWords& words, const ConjugationLayout& layout,
                      const std::vector<std::string>& like_fields,
                      const std::string& surface, const std::string& reading);

// The text two strings start with, whole code points of UTF-8.
std::string_view common_prefix(std::string_view a, std::string_view b);

}  // namespace sorvika
