#include "dict/own_words.h"

#include <mecab.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "dict/conjugation.h"
#include "dict/dictionary.h"
#include "dict/user_dictionary.h"
#include "fs/atomic_file.h"
#include "fs/content_hash.h"
#include "fs/file_identity.h"
#include "fs/folder_lock.h"
#include "fs/paths.h"
#include "read/csv_records.h"
#include "read/encoding_guess.h"
#include "read/input_file.h"
#include "read/text_decoding.h"
#include "read/text_reader.h"
#include "read/utf8.h"
#include "tag/columns.h"
#include "tag/dictionary_check.h"
#include "tag/feature_fields.h"

namespace sorvika {

namespace {

// The code points of `s`, which find_invalid_utf8 has passed.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Char ch = next_utf8(s, i);
    out.push_back(ch.c);
    i += ch.length;
  }
  return out;
}

// What MeCab cannot hold in a word: the white space of text, every control
// character, and the zero-width space and byte-order mark.
bool is_space_or_control(char32_t c) {
  return c < 0x20 || c == 0x7F || c == 0x200B || c == 0xFEFF || is_trimmed_space(c);
}

bool is_katakana(char32_t c) {
  // ァ..ヺ, the long-vowel mark ー and the iteration marks ヽヾ, and the
  // small katakana of the phonetic extensions.
  return (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x30FC && c <= 0x30FE) ||
         (c >= 0x31F0 && c <= 0x31FF);
}

// Why `text` cannot be one feature field or a surface, or "".
std::string unfit_cell(std::string_view text, const char* what) {
  if (text.size() > kMaxCellBytes) {
    return std::string("the ") + what + " is longer than " +
           std::to_string(kMaxCellBytes) + " bytes";
  }
  for (char32_t c : code_points(text)) {
    if (is_space_or_control(c)) {
      return std::string("the ") + what + " " + in_quotes(text) +
             " holds white space or a control character, which MeCab cannot hold "
             "in a word";
    }
    if (c == ',' || c == '"') {
      return std::string("the ") + what + " " + in_quotes(text) +
             " holds a comma or a double quote, which MeCab cannot hold in a word";
    }
  }
  return {};
}

// Why a record's quoting cannot be read, as the words file says it.
std::string fault_text(CsvFault fault) {
  switch (fault) {
    case CsvFault::unclosed_quote:
      return "a quoted cell is not closed before the end of the file";
    case CsvFault::text_after_quote:
      return "text follows a closing double quote in the same cell";
    case CsvFault::quote_inside_cell:
      return "a double quote stands inside a cell that does not start with one";
    case CsvFault::none:
      break;
  }
  return {};
}

// ァ..ヶ as ぁ..ゖ, for a layout that keeps readings in hiragana
// (JUMANDIC); the long-vowel mark and other katakana stay as they are.
std::string to_hiragana(std::string_view katakana) {
  std::string out;
  for (char32_t c : code_points(katakana)) {
    if (c >= 0x30A1 && c <= 0x30F6) c -= 0x60;
    append_utf8(out, c);
  }
  return out;
}

struct TaggerDeleter {
  void operator()(MeCab::Tagger* t) const { delete t; }
};
struct LatticeDeleter {
  void operator()(MeCab::Lattice* l) const { delete l; }
};

std::string dicdir_of(const MecabModel& model) {
  if (model.where().empty()) {
    throw DictionaryError("MeCab does not say where its dictionary is, so own words "
                          "cannot be added to it. Choose the dictionary's folder.");
  }
  return model.where();
}

}  // namespace

WordsFile parse_words(std::string_view bytes, std::string name) {
  WordsFile out;
  out.name = std::move(name);
  // Excel's plain "CSV" on a Japanese Windows is Shift_JIS: a file that is
  // not UTF-8 is read as inputs are, in the encoding it names, strictly,
  // and the user is told which.
  std::string decoded;
  if (find_invalid_utf8(bytes) != std::string_view::npos) {
    EncodingLook look;
    look.add(bytes);
    look.finish();
    if (const auto named = look.named(); named && *named != Encoding::utf8) {
      Decoded d = decode_text(bytes, *named);
      if (d.bad == std::string::npos) {
        decoded = std::move(d.text);
        bytes = decoded;
        out.notes.push_back("The words file " + out.name + " was read as " +
                            std::string(encoding_name(*named)) + ".");
      }
    }
  }
  const std::size_t bom = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  bytes.remove_prefix(bom);
  // The whole file must be UTF-8 or another encoding read whole: the first
  // bad byte's line is named.
  if (const std::size_t bad = find_invalid_utf8(bytes); bad != std::string_view::npos) {
    out.problems.push_back(
        {static_cast<std::size_t>(1 + count_line_ends(bytes.substr(0, bad))),
         "this is not UTF-8 text (byte " + std::to_string(bom + bad + 1) +
             " of the file). Save the file as UTF-8 (in Excel: CSV UTF-8)"});
    return out;
  }
  std::unordered_map<std::string, std::size_t> first_row;
  bool first = true;
  for_each_csv_record(bytes, CsvSpaces::trimmed, [&](CsvRecord& rec) {
    bool empty = true;
    for (const auto& c : rec.cells) empty = empty && c.empty();
    if (empty && rec.fault == CsvFault::none) return;
    if (!rec.cells.front().empty() && rec.cells.front()[0] == '#') return;
    const bool was_first = first;
    first = false;
    if (was_first && rec.cells.front() == "surface") return;
    auto bad = [&](const std::string& what) { out.problems.push_back({rec.line, what}); };
    if (rec.fault != CsvFault::none) {
      bad(fault_text(rec.fault));
      return;
    }
    if (rec.cells.size() > 4) {
      bad("the row has " + std::to_string(rec.cells.size()) +
          " cells; it takes at most 4 (surface, like, reading, lemma)");
      return;
    }
    rec.cells.resize(4);
    OwnWord w{rec.line, rec.cells[0], rec.cells[1], rec.cells[2], rec.cells[3]};
    std::size_t before = out.problems.size();
    if (w.surface.empty()) {
      bad("the surface is empty");
    } else if (auto why = unfit_cell(w.surface, "surface"); !why.empty()) {
      bad(why);
    }
    if (w.like.empty()) {
      bad("the like word is empty");
    } else if (w.like.size() > kMaxCellBytes) {
      bad("the like word is longer than " + std::to_string(kMaxCellBytes) + " bytes");
    }
    if (!w.reading.empty()) {
      if (w.reading.size() > kMaxCellBytes) {
        bad("the reading is longer than " + std::to_string(kMaxCellBytes) + " bytes");
      } else {
        for (char32_t c : code_points(w.reading)) {
          if (!is_katakana(c)) {
            bad("the reading " + in_quotes(w.reading) + " is not katakana");
            break;
          }
        }
      }
    }
    if (!w.lemma.empty()) {
      if (auto why = unfit_cell(w.lemma, "lemma"); !why.empty()) bad(why);
    }
    if (out.problems.size() != before) return;
    const auto [it, inserted] = first_row.emplace(w.surface, w.row);
    if (!inserted) {
      out.notes.push_back(out.name + " row " + std::to_string(w.row) + ": " +
                          in_quotes(w.surface) + " is also on row " +
                          std::to_string(it->second) + "; row " +
                          std::to_string(it->second) + " is used.");
      return;
    }
    out.words.push_back(std::move(w));
  });
  return out;
}

WordsFile read_words_file(const std::filesystem::path& file) {
  const std::string name = in_quotes(path_to_utf8(file));
  std::error_code ec;
  if (std::filesystem::is_directory(os_path(file), ec)) {
    throw InputError(name + " is a folder, not a words file.");
  }
  // Opened as inputs are: nothing but a regular file is read, and a FIFO
  // is never waited on. One byte past the cap tells a file that is larger.
  std::string bytes;
  try {
    bytes = read_input_head(file, kMaxWordsFileBytes + 1);
  } catch (const InputError&) {
    if (!special_file_kind(file).empty()) throw;  // it says what the file is
    throw InputError("Cannot read the words file " + name +
                     ". Check that it exists and that you may read it.");
  }
  if (bytes.size() > kMaxWordsFileBytes) {
    throw InputError("The words file " + name + " is larger than " + std::to_string(kMaxWordsFileBytes >> 20) +
                     " MB, far more than a list of own words needs. Choose the list "
                     "of words itself.");
  }
  return parse_words(bytes, in_quotes(path_to_utf8(file.filename())));
}

std::vector<std::string> field_names(const std::filesystem::path& dicdir) {
  return dictionary_field_names(dicdir);
}

static bool is_jumandic_layout(const std::vector<std::string>& names) {
  return names == layout_for_field_count(7);
}

namespace {

// An entry of like's spelling, copied out of the lattice that found it.
struct LikeEntry {
  std::string feature;
  std::uint16_t left = 0, right = 0;
  short cost = 0;
  bool operator==(const LikeEntry& o) const {
    return feature == o.feature && left == o.left && right == o.right;
  }
};

LikeEntry like_entry(const MeCab::Node* n) {
  return {n->feature, n->lcAttr, n->rcAttr, n->wcost};
}

struct Homograph {
  LikeEntry entry;
  std::string note;     // which was taken, and the others, when there were several
  std::string problem;  // NAME picks none
};

// A homograph said for a person: its part of speech and conjugation
// type, and its lemma.
std::string homograph_text(const LikeEntry& h, const ConjugationLayout& layout,
                           const std::unordered_map<std::string, std::size_t>& index) {
  const std::vector<std::string_view> f = split_feature(h.feature.c_str(), FieldQuotes::honoured);
  const auto field = [&](std::optional<std::size_t> i) {
    return i && *i < f.size() ? std::string(f[*i]) : std::string("*");
  };
  std::string text = f.empty() ? std::string() : std::string(f[0]);
  const std::string type = field(layout.c_type);
  if (type != "*") text += " " + type;
  const auto lemma = index.find("lemma");
  if (lemma != index.end()) text += ", lemma " + field(lemma->second);
  return text;
}

bool all_kana(std::string_view text) {
  for (const char32_t c : code_points(text)) {
    if (!((c >= 0x3041 && c <= 0x309F) || is_katakana(c))) return false;
  }
  return true;
}

// Like's entry among `entries` (those of its spelling, in the dictionary's
// order): the one with a field starting with `named` when the row names
// one; else, for a like written as the dictionary writes lemmas (為る, not
// くる), the one whose lemma it is; else the one MeCab reads it as at the
// end of a sentence (`in_sentence`: IPADIC's lone する is 擦る, "する。"
// the verb "to do"), else alone (`alone`), else the commonest (the lowest
// word cost). Homographs alike in what is said of them count once.
Homograph choose_homograph(const std::vector<LikeEntry>& entries, const LikeEntry& alone,
                           const std::optional<LikeEntry>& in_sentence, const std::string& like,
                           const std::string& named, const ConjugationLayout& layout,
                           const std::unordered_map<std::string, std::size_t>& index) {
  Homograph result;
  std::vector<LikeEntry> candidates;
  std::vector<std::string> kinds;
  for (const LikeEntry& h : entries) {
    const std::string kind = homograph_text(h, layout, index);
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
    if (!named.empty()) {
      bool has = false;
      for (const std::string_view f : split_feature(h.feature.c_str(), FieldQuotes::honoured)) {
        has = has || f.substr(0, named.size()) == named;
      }
      if (!has) continue;
    }
    candidates.push_back(h);
  }
  if (candidates.empty()) {
    std::string all;
    for (const std::string& k : kinds) all += (all.empty() ? "" : "; ") + k;
    result.problem = "the like word " + in_quotes(like) + " has no entry with " +
                     in_quotes(named) + " in its fields. Its entries: " + all;
    return result;
  }
  const auto lemma = index.find("lemma");
  const bool lemma_spelling = !all_kana(like);
  const auto rank = [&](const LikeEntry& h) {
    int r = 0;
    if (lemma_spelling && lemma != index.end()) {
      const auto f = split_feature(h.feature.c_str(), FieldQuotes::honoured);
      if (lemma->second < f.size() && f[lemma->second] == like) r -= 4;
    }
    if (in_sentence && h == *in_sentence) r -= 2;
    if (h == alone) r -= 1;
    return r;
  };
  result.entry = *std::min_element(candidates.begin(), candidates.end(),
                                   [&](const LikeEntry& a, const LikeEntry& b) {
                                     if (rank(a) != rank(b)) return rank(a) < rank(b);
                                     return a.cost < b.cost;
                                   });
  // Said when there was a choice: among every entry, or among those the
  // name picks.
  std::vector<std::string> among = kinds;
  if (!named.empty()) {
    among.clear();
    for (const LikeEntry& h : candidates) {
      const std::string kind = homograph_text(h, layout, index);
      if (std::find(among.begin(), among.end(), kind) == among.end()) among.push_back(kind);
    }
  }
  if (among.size() > 1) {
    const std::string taken = homograph_text(result.entry, layout, index);
    std::string others;
    std::string example;
    for (const std::string& k : among) {
      if (k == taken) continue;
      others += (others.empty() ? "" : "; ") + k;
      if (example.empty()) {
        // Its conjugation type, else (the type taken's too) its part of speech.
        const auto type_of = [](const std::string& text) {
          const std::size_t space = text.find(' '), comma = text.find(',');
          return space != std::string::npos && space < comma
                     ? text.substr(space + 1, comma - space - 1)
                     : std::string();
        };
        example = type_of(k);
        if (example.empty() || example == type_of(taken)) example = k.substr(0, k.find_first_of(" ,"));
      }
    }
    result.note = "like " + in_quotes(like) + " was taken as " + taken + ". It could also be " +
                  others + ": to take another, write it as " + like + "[" + example + "].";
  }
  return result;
}

}  // namespace

std::string dictionary_source(const MecabModel& model, WordsFile& words) {
  const std::filesystem::path dicdir = path_from_utf8(dicdir_of(model));
  const std::vector<std::string> names = field_names(dicdir);
  // Without a lemma field the layout is one Sorvika does not know: a
  // word's lemma and reading would land in fields that mean other things.
  if (std::find(names.begin(), names.end(), "lemma") == names.end()) {
    throw DictionaryError(
        "The dictionary in " + in_quotes(path_to_utf8(dicdir)) +
        " has a layout of fields Sorvika does not know (its dicrc names no lemma "
        "field), so own words cannot be added to it. Tag without the words file, "
        "or choose UniDic, IPADIC or JUMANDIC.");
  }
  const bool hiragana_readings = is_jumandic_layout(names);
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < names.size(); ++i) index.emplace(names[i], i);

  std::unique_ptr<MeCab::Tagger, TaggerDeleter> tagger(model.get().createTagger());
  std::unique_ptr<MeCab::Lattice, LatticeDeleter> lattice(model.get().createLattice());
  if (!tagger || !lattice) {
    throw DictionaryError(std::string("MeCab cannot make a tagger: ") +
                          MeCab::getLastError());
  }
  ConjugationLayout layout = conjugation_layout(index);
  layout.hiragana_readings = hiragana_readings;
  // JUMANDIC's forms take in what follows them (熱かったろう, 静かでしたろう).
  if (hiragana_readings) layout.extra_kana = 5;
  std::unique_ptr<SystemWords> system_words;  // read when a like conjugates
  words.forms = 0;
  std::string source;
  for (const OwnWord& w : words.words) {
    // like[NAME]: the entry of like's spelling that has a field starting
    // with NAME (a conjugation type, a part of speech, a lemma).
    std::string like = w.like;
    std::string named;
    if (!like.empty() && like.back() == ']') {
      const std::size_t open = like.find('[');
      if (open != std::string::npos && open > 0) {
        named = like.substr(open + 1, like.size() - open - 2);
        like.resize(open);
        if (named.find_first_not_of(" ") == std::string::npos ||
            named.find_first_of("[]") != std::string::npos) {
          words.problems.push_back(
              {w.row, "the like word " + in_quotes(w.like) +
                          " names no entry: write a part of one of its fields between [ and "
                          "], such as " + like + "[五段]"});
          continue;
        }
      }
    }
    lattice->set_sentence(like.c_str());
    if (!tagger->parse(lattice.get())) {
      words.problems.push_back({w.row, "MeCab cannot analyse the like word " +
                                           in_quotes(like)});
      continue;
    }
    std::vector<const MeCab::Node*> nodes;
    for (const MeCab::Node* n = lattice->bos_node()->next; n && n->stat != MECAB_EOS_NODE;
         n = n->next) {
      nodes.push_back(n);
    }
    if (nodes.size() != 1) {
      std::string split;
      for (const MeCab::Node* n : nodes) {
        if (!split.empty()) split += " / ";
        split.append(n->surface, n->length);
      }
      words.problems.push_back(
          {w.row, "the like word " + in_quotes(like) +
                      " is not one word of the dictionary: it splits as " +
                      (split.empty() ? std::string("nothing") : split) +
                      ". Give one word of the same kind"});
      continue;
    }
    const MeCab::Node* n = nodes.front();
    if (n->stat == MECAB_UNK_NODE || n->length != like.size()) {
      words.problems.push_back(
          {w.row, "the like word " + in_quotes(like) +
                      " is not a word the dictionary knows. Give a known word of the "
                      "same kind"});
      continue;
    }
    // Every entry of like's spelling, not only the one the analysis of it
    // alone picks.
    const LikeEntry alone = like_entry(n);
    std::vector<LikeEntry> spellings;
    for (const MeCab::Node* h = lattice->begin_nodes(0); h != nullptr; h = h->bnext) {
      if (h->stat != MECAB_UNK_NODE && h->length == like.size()) spellings.push_back(like_entry(h));
    }
    if (std::find(spellings.begin(), spellings.end(), alone) == spellings.end()) {
      spellings.insert(spellings.begin(), alone);
    }
    std::optional<LikeEntry> in_sentence;
    if (spellings.size() > 1) {
      const std::string sentence = like + "\u3002";
      lattice->set_sentence(sentence.c_str());
      if (tagger->parse(lattice.get())) {
        const MeCab::Node* first = lattice->bos_node()->next;
        if (first != nullptr && first->stat != MECAB_EOS_NODE && first->length == like.size()) {
          in_sentence = like_entry(first);
        }
      }
    }
    const Homograph chosen =
        choose_homograph(spellings, alone, in_sentence, like, named, layout, index);
    if (!chosen.problem.empty()) {
      words.problems.push_back({w.row, chosen.problem});
      continue;
    }
    if (!chosen.note.empty()) {
      words.notes.push_back("Row " + std::to_string(w.row) + " (" + w.surface + "): " +
                            chosen.note);
    }
    const LikeEntry& like_word = chosen.entry;
    // Fields not replaced are copied byte for byte, quotes kept.
    std::vector<std::string> like_fields;
    for (const std::string_view f : split_feature(like_word.feature.c_str(), FieldQuotes::honoured)) {
      like_fields.emplace_back(f);
    }
    // A like that conjugates gives the new word in each of its forms.
    std::vector<ConjugatedForm> forms;
    if (layout.c_type) {
      if (!system_words) {
        system_words = std::make_unique<SystemWords>(
            path_from_utf8(dicdir_of(model)) / "sys.dic");
      }
      Conjugation c = conjugate(*system_words, layout, like_fields, w.surface, w.reading);
      if (!c.problem.empty()) {
        words.problems.push_back({w.row, c.problem});
        continue;
      }
      forms = std::move(c.forms);
    }
    if (forms.empty()) {
      forms.push_back({w.surface, w.reading, like_word.left, like_word.right, like_fields});
    }
    std::string entries;
    std::size_t made = 0;
    // Two homographs of like (JUMANDIC's two する, apart only in the
    // representative spelling that is not carried over) give one entry.
    std::unordered_set<std::string> seen;
    bool fits = true;
    for (ConjugatedForm& form : forms) {
      std::vector<std::string>& fields = form.fields;
      const auto set = [&](const char* name, const std::string& value) {
        const auto it = index.find(name);
        if (it == index.end()) return;
        if (fields.size() <= it->second) fields.resize(it->second + 1, "*");
        fields[it->second] = value;
      };
      // JUMANDIC keeps its readings in hiragana.
      const auto as_stored = [&](const std::string& r) {
        return r.empty() ? std::string("*") : hiragana_readings ? to_hiragana(r) : r;
      };
      const std::string reading = as_stored(w.reading);
      const std::string form_reading = as_stored(form.reading);
      set("orth", form.surface);
      set("orthBase", w.surface);
      set("lemma", w.lemma.empty() ? w.surface : w.lemma);
      for (const char* f : {"pron", "kana", "form"}) set(f, form_reading);
      for (const char* f : {"lForm", "pronBase", "kanaBase", "formBase"}) set(f, reading);
      // What names the like word itself, not this one: UniDic's lexeme IDs,
      // JUMANDIC's representative spelling and categories.
      set("lid", "*");
      set("lemma_id", "*");
      if (hiragana_readings) set("info", "*");
      std::string entry = form.surface + "," + std::to_string(form.left) + "," +
                          std::to_string(form.right) + "," + std::to_string(kOwnWordCost) +
                          ",";
      // MeCab's compiler drops one double quote that opens the features;
      // one more keeps a quoted first field as it stands.
      if (!fields.front().empty() && fields.front()[0] == '"') entry += '"';
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) entry += ',';
        entry += fields[i];
      }
      if (entry.size() > kMaxEntryBytes) {
        words.problems.push_back(
            {w.row, "the dictionary entry made from this row" +
                        (forms.size() > 1 ? " for its form " + in_quotes(form.surface)
                                          : std::string()) +
                        " would be " + std::to_string(entry.size()) +
                        " bytes long, and MeCab takes at most " +
                        std::to_string(kMaxEntryBytes) +
                        ". Shorten the surface, reading or lemma, which the entry repeats"});
        fits = false;
        break;
      }
      if (!seen.insert(entry).second) continue;
      entries += entry;
      entries += "\n";
      ++made;
    }
    if (!fits) continue;
    words.forms += made;
    source += entries;
  }
  return source;
}

void throw_if_bad(const WordsFile& words) {
  if (words.problems.empty()) return;
  std::vector<WordsProblem> sorted = words.problems;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.row < b.row; });
  std::string message =
      "The words file " + words.name + " has " +
      (sorted.size() == 1 ? std::string("a problem")
                          : std::to_string(sorted.size()) + " problems") +
      ", so nothing was tagged:";
  for (std::size_t i = 0; i < sorted.size() && i < kMaxListedProblems; ++i) {
    message += "\n  row " + std::to_string(sorted[i].row) + ": " + sorted[i].what + ".";
  }
  if (sorted.size() > kMaxListedProblems) {
    message += "\n  … and " + std::to_string(sorted.size() - kMaxListedProblems) +
               " more.";
  }
  throw WordsFileError(message);
}

std::filesystem::path words_cache_dir() {
  const std::filesystem::path cache = user_cache_dir();
  if (!cache.empty()) return cache / "words";
  std::error_code ec;
  return std::filesystem::temp_directory_path(ec) / "sorvika-words";
}

std::unique_ptr<MecabModel> load_with_words(const MecabModel& model,
                                            const std::filesystem::path& dic) {
  return std::make_unique<MecabModel>(path_from_utf8(dicdir_of(model)), dic);
}

LockPlace words_cache_lock(const std::filesystem::path& cache_dir) {
  // Inside the cache's folder, which is all that it guards, so that a
  // folder above that the user may not write does not matter.
  return {cache_dir / ".lock", "two runs from compiling own words into the same folder"};
}

namespace {

// Loads `prepared.dictionary` beside `model` when it is there and whole,
// and marks it as just used.
bool try_cached(const MecabModel& model, PreparedWords& prepared) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(prepared.dictionary, ec) ||
      !has_dictionary_header(prepared.dictionary)) {
    return false;
  }
  // Best effort: the most recently used are the ones kept. Marked before
  // MeCab maps the file, which Windows would not let us touch while mapped.
  std::filesystem::last_write_time(prepared.dictionary,
                                   std::filesystem::file_time_type::clock::now(), ec);
  // A cached file that MeCab cannot load (damaged) is compiled again.
  try {
    prepared.model = load_with_words(model, prepared.dictionary);
  } catch (const DictionaryError&) {
    return false;
  }
  return true;
}

// Removes all but the `keep` most recently used compiled files of `dir`.
// One that cannot be removed (on Windows, one loaded elsewhere) stays.
void remove_all_but_recent(const std::filesystem::path& dir, std::size_t keep,
                           const char* extension) {
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> compiled;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::error_code e;
    if (entry.path().extension() != extension || !entry.is_regular_file(e)) continue;
    const auto when = entry.last_write_time(e);
    if (!e) compiled.emplace_back(when, entry.path());
  }
  if (compiled.size() <= keep) return;
  std::sort(compiled.begin(), compiled.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = keep; i < compiled.size(); ++i) {
    // Its check goes with it.
    if (std::string_view(extension) == ".dic") forget_checks_of(compiled[i].second);
    std::error_code ignored;
    std::filesystem::remove(compiled[i].second, ignored);
  }
}

// dictionary_source, kept beside the compiled words by the rows and the
// dictionary: a conjugating word's forms are read from sys.dic, which for
// an irregular verb's forms (する) takes seconds.
std::string expanded_source(const MecabModel& model, WordsFile& words,
                            const std::filesystem::path& cache_dir) {
  ContentHash key;
  // The version of the expansion: what an older one kept is not used.
  key.update("sorvika own words source 3\n");
  key.update(dictionary_identity(path_from_utf8(dicdir_of(model))));
  for (const OwnWord& w : words.words) {
    key.update("\n" + w.surface + '\0' + w.like + '\0' + w.reading + '\0' + w.lemma);
  }
  const std::filesystem::path kept = cache_dir / (hash_hex(key.digest()) + ".src");
  std::error_code ec;
  if (std::filesystem::is_regular_file(kept, ec)) {
    std::ifstream in(os_path(kept), std::ios::binary);
    std::size_t forms = 0, notes = 0;
    std::string line;
    std::vector<std::string> kept_notes;
    bool whole = static_cast<bool>(in >> forms >> notes) && std::getline(in, line).good();
    for (std::size_t i = 0; whole && i < notes; ++i) {
      whole = std::getline(in, kept_notes.emplace_back()).good();
    }
    if (whole) {
      std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!source.empty() && source.back() == '\n') {
        words.forms = forms;
        // What the expansion said of the rows (a like's homographs) is
        // said again.
        words.notes.insert(words.notes.end(), kept_notes.begin(), kept_notes.end());
        std::filesystem::last_write_time(kept, std::filesystem::file_time_type::clock::now(), ec);
        return source;
      }
    }
  }
  const std::size_t notes_before = words.notes.size();
  std::string source = dictionary_source(model, words);
  throw_if_bad(words);
  // Only forms read from sys.dic are worth keeping. Best effort: without
  // it they are read again next time.
  if (words.forms == words.words.size()) return source;
  try {
    std::filesystem::create_directories(cache_dir, ec);
    AtomicFile out(kept);
    out.write(std::to_string(words.forms) + " " +
              std::to_string(words.notes.size() - notes_before) + "\n");
    for (std::size_t i = notes_before; i < words.notes.size(); ++i) out.write(words.notes[i] + "\n");
    out.write(source);
    out.commit();
  } catch (const Error&) {
  }
  return source;
}

}  // namespace

PreparedWords prepare_words(const MecabModel& model, const std::filesystem::path& file,
                            const std::filesystem::path& cache_dir) {
  WordsFile words = read_words_file(file);
  throw_if_bad(words);
  const std::string source = expanded_source(model, words, cache_dir);
  PreparedWords prepared;
  prepared.count = words.words.size();
  prepared.forms = words.forms;
  prepared.notes = words.notes;

  const std::string dicdir = dicdir_of(model);
  if (words.words.empty()) {
    prepared.model = std::make_unique<MecabModel>(path_from_utf8(dicdir));
    return prepared;
  }
  ContentHash key;
  key.update("sorvika own words 1\n");
  key.update(dictionary_identity(path_from_utf8(dicdir)));
  key.update("\n");
  key.update(source);
  prepared.dictionary = cache_dir / (hash_hex(key.digest()) + ".dic");

  // A compiled file already there needs no lock: it was renamed into
  // place whole, and the cache's folder may be one this user may read but
  // not lock.
  if (try_cached(model, prepared)) return prepared;

  std::error_code ec;
  std::filesystem::create_directories(cache_dir, ec);
  if (ec) {
    throw OutputError("Cannot make the folder " + in_quotes(path_to_utf8(cache_dir)) +
                      " for compiled own words: " + ec.message() + ".");
  }
  FolderLock lock(words_cache_lock(cache_dir));
  // Holding the lock, no other process compiles here: what a killed one
  // left behind can go.
  for (const auto& entry : std::filesystem::directory_iterator(cache_dir, ec)) {
    if (path_to_utf8(entry.path().filename()).rfind(".sorvika-words-", 0) == 0) {
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
  remove_stale_temporaries(cache_dir);
  // Another run may have compiled the same words while this one waited.
  if (try_cached(model, prepared)) return prepared;
  compile_user_dictionary(model, source, prepared.dictionary);
  remove_all_but_recent(cache_dir, kKeptCompiledWords, ".dic");
  remove_all_but_recent(cache_dir, kKeptCompiledWords, ".src");
  prepared.model = load_with_words(model, prepared.dictionary);
  return prepared;
}

}  // namespace sorvika
