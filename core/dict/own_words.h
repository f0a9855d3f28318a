// The user's own words: a small CSV file of names and terms that the
// dictionary lacks, each tagged as one word like a word it already knows.
//
//   surface,like,reading,lemma
//   超伝導磁石,磁石,チョウデンドウジシャク,
//
// Each row becomes a MeCab user-dictionary entry made from the analysis
// of `like` in the dictionary in use, compiled in-process and cached, and
// loaded beside that dictionary with "-u".
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "dict/user_dictionary.h"
#include "fs/folder_lock.h"
#include "tag/mecab_model.h"

namespace sorvika {

// A words file that cannot be used; the message lists every bad row (up
// to kMaxListedProblems).
class WordsFileError : public InputError {
 public:
  using InputError::InputError;
};

inline constexpr std::size_t kMaxListedProblems = 50;

// Longest cell taken, in bytes: no real word comes near it. The entry made
// from a row repeats its cells and must fit kMaxEntryBytes as well.
inline constexpr std::size_t kMaxCellBytes = 1000;

// Largest words file read: some hundred thousand rows, far more than any
// list of own words, while keeping what a wrong file can cost in memory
// and time small.
inline constexpr std::size_t kMaxWordsFileBytes = std::size_t{16} << 20;

struct OwnWord {
  std::size_t row = 0;  // record number in the file, from 1
  std::string surface;
  std::string like;
  std::string reading;  // "" when not given
  std::string lemma;    // "" when not given
};

struct WordsProblem {
  std::size_t row = 0;
  std::string what;
};

struct WordsFile {
  std::string name;  // for messages
  std::vector<OwnWord> words;         // one per surface, in file order
  std::vector<WordsProblem> problems;
  std::vector<std::string> notes;     // duplicated surfaces, for the user
  std::size_t forms = 0;              // entries made by dictionary_source
};

// Splits a words file (UTF-8, optional byte-order mark, rows ending at LF,
// CR LF or a lone CR, RFC 4180 quoting) into words. A header row (first cell "surface"), empty
// rows and rows whose first cell starts with "#" are skipped. Problems are
// collected, not thrown; a surface given twice keeps its first row.
WordsFile parse_words(std::string_view bytes, std::string name);

// parse_words of a file's bytes. Throws InputError when it cannot be read,
// is not a regular file or is larger than kMaxWordsFileBytes.
WordsFile read_words_file(const std::filesystem::path& file);

// The dictionary's field names (dictionary_field_names): those its dicrc
// names, else those of a layout known by its field count, else none.
std::vector<std::string> field_names(const std::filesystem::path& dicdir);

// The cost every own word gets: the lowest a dictionary word can have (a
// word's cost is a signed 16-bit number), so that a path through the word
// beats any split of it that the dictionary or unknown-word guessing offers.
inline constexpr int kOwnWordCost = -32768;

// The user-dictionary source (one "surface,left,right,cost,features" line
// per word) for `words`, from the analysis of each `like` in `model`.
// A `like` that conjugates gives one line for each of its forms in the
// dictionary (conjugation.h), counted in `words.forms`. A `like` that is
// not exactly one known word is added to `words.problems`, with how the
// dictionary splits it, and so is a row whose surface or reading does not
// end as like's base form does, or one of whose entries would be longer
// than kMaxEntryBytes. The written form, the lemma and the reading go into
// the fields of those names (orth, lemma, pron, kana, ...: in hiragana for
// JUMANDIC); the rest are the like word's. Throws DictionaryError for a
// layout without a lemma field.
std::string dictionary_source(const MecabModel& model, WordsFile& words);

// Throws WordsFileError listing `words.problems`, when there are any.
void throw_if_bad(const WordsFile& words);

// Where compiled own words are kept: $XDG_CACHE_HOME/sorvika/words (else
// ~/.cache/sorvika/words), %LOCALAPPDATA%\Sorvika\words on Windows, or a
// folder in the system's temporary folder when none of these is set.
std::filesystem::path words_cache_dir();

// How many compiled own words the cache keeps, the most recently used:
// each edit of a words file compiles a new one, and a few cover switching
// between several words files and dictionaries without compiling again.
inline constexpr std::size_t kKeptCompiledWords = 8;

// The lock taken while compiling into `cache_dir`.
LockPlace words_cache_lock(const std::filesystem::path& cache_dir);

struct PreparedWords {
  std::filesystem::path dictionary;  // the compiled user dictionary ("" for none)
  std::size_t count = 0;
  std::size_t forms = 0;  // entries: a conjugating word has one for each form
  std::vector<std::string> notes;
  std::unique_ptr<MecabModel> model;  // the dictionary with the words beside it
};

// Reads and checks `file` against `model`, compiles it (or finds it
// compiled) in `cache_dir`, keyed by the entries, which follow from the
// file's content, and the dictionary's identity, and loads it beside
// `model`'s dictionary. Throws WordsFileError for a bad file, OutputError
// or DictionaryError when it cannot be built.
PreparedWords prepare_words(const MecabModel& model,
                            const std::filesystem::path& file,
                            const std::filesystem::path& cache_dir = words_cache_dir());

// The dictionary of `model` again, with the user dictionary `dic` beside it.
std::unique_ptr<MecabModel> load_with_words(const MecabModel& model,
                                            const std::filesystem::path& dic);

}  // namespace sorvika
