/*
 * Gives a new verb or adjective the forms of a word already in sys.dic. conjugate works out how
 * much of like's base form can change, has entries_under walk the word index below the rest, keeps
 * the entries that agree with like in the shared fields, then puts the new word's stem in place of
 * theirs. The walk goes through base and check, which read units from cached pages, and collect
 * hands each leaf to entry for its tokens and features. One SystemWords holds the open file, its
 * pages and the results so far, and even lookups change them, so threads cannot share it without a
 * lock.
 */
#include "dict/conjugation.h"


#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "errors.h"
#include "read/utf8.h"
#include "fs/paths.h"
#include "tag/feature_fields.h"
#include "tag/mecab_files.h"

namespace sorvika {

namespace {

// Callers rely on this not returning: they go straight on to use what they have just checked.
[[noreturn]] void unreadable(const std::filesystem::path& file, const std::string& why) {
  throw DictionaryError("Cannot read the forms of conjugating own words from " +
                        in_quotes(path_to_utf8(file)) + ": " + why +
                        ". Unpack or install the dictionary again.");
}

// Counts the bytes that are not continuation bytes (10xxxxxx), so 走る, six bytes, gives 2.
std::size_t code_point_count(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Where the code point that ends just before `i` starts (the text is valid
// UTF-8: feature strings and checked cells).
std::size_t previous_start(std::string_view s, std::size_t i) {
  // Steps back at least one byte, so `i` must be above 0: from 0 it would wrap round.
  do {
    --i;
  } while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80);
  return i;
}

// `s` without its last `n` code points (all of it gone when it has fewer).
std::string_view drop_last(std::string_view s, std::size_t n) {
  // For 走る and n = 1, `i` goes from 6 to 3 and 走 is left.
  std::size_t i = s.size();
  for (; n > 0 && i > 0; --n) i = previous_start(s, i);
  return s.substr(0, i);
}

// `s` without its first `n` code points.
std::string_view drop_first(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (; n > 0 && i < s.size(); --n) i += next_utf8(s, i).length;
  return s.substr(i);
}

bool ends_hiragana(std::string_view s) {
  // Must come first: previous_start cannot step back from 0.
  if (s.empty()) return false;
  const char32_t c = next_utf8(s, previous_start(s, s.size())).c;
  return c >= 0x3041 && c <= 0x309F;
}

// ぁ..ゖ as ァ..ヶ; anything else as it is.
std::string to_katakana(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto [c, length] = next_utf8(s, i);
    if (c >= 0x3041 && c <= 0x3096) {
      // Three bytes either way: E3 81 81..E3 82 96 to E3 82 A1..E3 83 B6.
      const char32_t k = c + 0x60;
      // UTF-8 by hand: ぁ (U+3041) becomes U+30A1, whose parts 3, 02 and 21 (hex) give E3 82 A1.
      out += static_cast<char>(0xE0 | (k >> 12));
      out += static_cast<char>(0x80 | ((k >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (k & 0x3F));
    } else {
      out.append(s.substr(i, length));
    }
    i += length;
  }
  return out;
}

// An empty `end` matches any text, which conjugate needs when the base form is itself the whole
// stem.
bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

// Compares bytes, then backs out of a code point cut in two: る (E3 82 8B) and れ (E3 82 8C) differ
// only in their last byte and so share nothing. The result is a view into `a`, not `b`; conjugate
// depends on that.
std::string_view common_prefix(std::string_view a, std::string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  // Back to the start of a code point.
  while (n > 0 && n < a.size() && (static_cast<unsigned char>(a[n]) & 0xC0) == 0x80) --n;
  return a.substr(0, n);
}

// Keeps only the path. The file is opened by load at the first walk, so an unreadable dictionary
// is reported from entries_under.
SystemWords::SystemWords(const std::filesystem::path& sys_dic) : file_(sys_dic) {}

// Reads the header once and keeps where each part starts and how large it is; later calls return
// at once.
void SystemWords::load() {
  if (in_.is_open()) return;
  in_.open(os_path(file_), std::ios::binary);
  if (!in_) unreadable(file_, "it cannot be opened");
  std::string head(kDicHeaderBytes, '\0');
  if (!in_.read(head.data(), kDicHeaderBytes)) unreadable(file_, "it is too short");
  const DicHeader h = decode_dic_header(head.data());
  // The index must be whole units of 8 bytes (20 bytes would leave 4 over), and at least one,
  // since every walk starts at unit 0.
  if (h.double_array_bytes % kDicUnitBytes != 0 || h.double_array_bytes < kDicUnitBytes) {
    unreadable(file_,
               "its word index has a size of " + std::to_string(h.double_array_bytes) + " bytes");
  }
  units_ = h.double_array_bytes / kDicUnitBytes;
  tokens_at_ = h.tokens_at();
  token_count_ = h.token_bytes / sizeof(DicToken);
  features_at_ = h.features_at();
  features_size_ = h.feature_bytes;
  // Worked out from the header, not measured: a file cut shorter shows up later, as a failed read
  // in bytes_at.
  size_ = h.parts_bytes();
}

// Offset 20000 lies in page 1, which starts at 16384, so the view begins 3616 bytes into that
// page. It may be shorter than the caller needs; read_at and entry loop for the rest.
std::string_view SystemWords::bytes_at(std::uint64_t at) {
  if (at >= size_) return {};
  const std::uint64_t page = at / kPageBytes;
  auto it = pages_.find(page);
  if (it == pages_.end()) {
    // At 4096 pages of 16384 bytes (64 MiB) the whole cache is dropped, and with it every view
    // handed out before.
    if (pages_.size() >= kMaxPages) pages_.clear();
    const std::uint64_t first = page * kPageBytes;
    // The last page is cut to what the file still has; asking for a full one would run into the
    // end and count as a failure.
    std::string bytes(std::min<std::uint64_t>(kPageBytes, size_ - first), '\0');
    // An earlier failed read leaves the stream's fail bit set, and seekg would then do nothing.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(first));
    if (!in_.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return {};
    it = pages_.emplace(page, std::move(bytes)).first;
  }
  return std::string_view(it->second).substr(at - page * kPageBytes);
}

// Joins pieces across page ends: 16 bytes at 16380 take 4 from one page and 12 from the next. On
// false, `out` may be partly filled.
bool SystemWords::read_at(std::uint64_t at, std::size_t n, char* out) {
  while (n > 0) {
    const std::string_view piece = bytes_at(at);
    if (piece.empty()) return false;
    const std::size_t take = std::min(n, piece.size());
    std::memcpy(out, piece.data(), take);
    out += take;
    at += take;
    n -= take;
  }
  return true;
}

// The pointer is to the one shared buffer `unit_`, which the next call overwrites, so base and
// check decode it at once. `p` must already be within the index.
const char* SystemWords::unit(std::int64_t p) {
  static_assert(sizeof unit_ == kDicUnitBytes);
  if (!read_at(kDicHeaderBytes + static_cast<std::uint64_t>(p) * kDicUnitBytes, kDicUnitBytes,
               unit_)) {
    unreadable(file_, "it ends inside its word index");
  }
  return unit_;
}

std::int32_t SystemWords::base(std::int64_t p) {
  if (p < 0 || static_cast<std::uint64_t>(p) >= units_) return 0;
  // Qualified because the member load() hides the free function.
  return sorvika::load<std::int32_t>(unit(p));
}

std::uint32_t SystemWords::check(std::int64_t p) {
  // A unit outside the index is one no state checks.
  if (p < 0 || static_cast<std::uint64_t>(p) >= units_) return 0xFFFFFFFFu;
  // A unit holds its base in the first four bytes and its check in the last four. A step from
  // state b by byte c exists only when the unit at b + c + 1 has b as its check.
  return sorvika::load<std::uint32_t>(unit(p) + 4);
}

// Nothing when the features do not start with `feature_start`; a token or feature outside its part
// of the file throws instead.
std::optional<DictionaryEntry> SystemWords::entry(std::uint64_t token,
                                                  const std::string& surface,
                                                  std::string_view feature_start) {
  if (token >= token_count_) unreadable(file_, "its word index names a token past its end");
  char bytes[sizeof(DicToken)];
  if (!read_at(tokens_at_ + token * sizeof(DicToken), sizeof bytes, bytes)) {
    unreadable(file_, "it ends inside its tokens");
  }
  const DicToken t = load_token(bytes);
  DictionaryEntry e{surface, t.left_id, t.right_id, {}};
  std::uint64_t at = t.feature;
  // Features end at a NUL and may run over a page end, so they are gathered piece by piece until
  // one is found.
  while (true) {
    if (at >= features_size_) unreadable(file_, "a token's features have no end");
    std::string_view piece = bytes_at(features_at_ + at);
    if (piece.empty()) unreadable(file_, "it ends inside its features");
    // A page can reach past the features part; bytes beyond it must not be taken for features.
    piece = piece.substr(0, static_cast<std::size_t>(
                                std::min<std::uint64_t>(piece.size(), features_size_ - at)));
    const std::size_t n = piece.size();
    const char* nul = static_cast<const char*>(std::memchr(piece.data(), '\0', n));
    e.feature.append(piece.data(), nul ? static_cast<std::size_t>(nul - piece.data()) : n);
    // Most entries under a stem are other words: told by their first fields.
    if (e.feature.size() >= feature_start.size() || nul) {
      // Features that ended before reaching the length of `feature_start` compare unequal too, and
      // are dropped.
      if (e.feature.compare(0, feature_start.size(), feature_start) != 0) return std::nullopt;
    }
    if (nul) break;
    at += n;
  }
  return e;
}

// Goes depth first, one byte a call: `b` is the base of the state reached, `key` the surface so
// far, and `byte_of_kana` (0 to 2) the place within a three-byte kana. Entries are looked for only
// at 0, so no surface ends inside a kana.
void SystemWords::collect(std::int64_t b, std::string& key, std::size_t kana_left,
                          int byte_of_kana, std::string_view feature_start,
                          std::vector<DictionaryEntry>& out) {
  if (byte_of_kana == 0) {
    // A leaf (label 0, the unit the state checks itself) holds the
    // entries of `key`: their first token and count.
    const std::int32_t n = base(b);
    if (check(b) == static_cast<std::uint32_t>(b) && n < 0) {
      // The low 8 bits are the count and the rest the first token: n = -1283 gives 1282 = 5 * 256
      // + 2, so tokens 5 and 6.
      const auto value = static_cast<std::uint32_t>(-n - 1);
      for (std::uint32_t i = 0; i < (value & 0xff); ++i) {
        if (auto e = entry((value >> 8) + i, key, feature_start)) out.push_back(std::move(*e));
      }
    }
    if (kana_left == 0) return;
  }
  // Kana are U+3040..U+30FF: E3 81..83 then any continuation byte.
  unsigned lo = 0xE3;
  unsigned hi = 0xE3;
  if (byte_of_kana == 1) {
    lo = 0x81;
    hi = 0x83;
  } else if (byte_of_kana == 2) {
    lo = 0x80;
    hi = 0xBF;
  }
  for (unsigned c = lo; c <= hi; ++c) {
    // One past the byte's value, as label 0 marks the end of a surface. Widened to 64 bits first,
    // so that the sum cannot overflow.
    const std::int64_t p = std::int64_t{b} + c + 1;
    if (check(p) != static_cast<std::uint32_t>(b)) continue;
    key.push_back(static_cast<char>(c));
    // A kana is used up only with its third byte; until then `kana_left` stays, so a kana once
    // begun can be finished.
    collect(base(p), key, byte_of_kana == 2 ? kana_left - 1 : kana_left,
            (byte_of_kana + 1) % 3, feature_start, out);
    // `key` is shared by the whole recursion and must be as it was for the next byte.
    key.pop_back();
  }
}

std::vector<DictionaryEntry> SystemWords::entries_under(std::string_view prefix,
                                                        std::size_t max_kana,
                                                        std::string_view feature_start) {
  std::string walk(prefix);
  // The NULs keep the arguments apart, so that different walks do not run together into one key.
  walk += '\0';
  walk += std::to_string(max_kana);
  walk += '\0';
  walk += feature_start;
  if (const auto it = walked_.find(walk); it != walked_.end()) return it->second;
  load();
  std::vector<DictionaryEntry> out;
  // The base of unit 0 is where each surface starts; the loop then follows `prefix` byte by byte.
  std::int64_t b = base(0);
  bool found = true;
  for (const char ch : prefix) {
    const std::int64_t p = b + static_cast<unsigned char>(ch) + 1;
    if (check(p) != static_cast<std::uint32_t>(b)) {
      found = false;
      break;
    }
    b = base(p);
  }
  if (found) {
    std::string key(prefix);
    collect(b, key, max_kana, 0, feature_start, out);
  }
  // A prefix that is not in the index is remembered too, with its empty result.
  walked_.emplace(std::move(walk), out);
  return out;
}

// Leaves hiragana_readings and extra_kana at their defaults; a caller whose dictionary differs
// sets them afterwards.
ConjugationLayout conjugation_layout(
    const std::unordered_map<std::string, std::size_t>& index) {
  // The first name present wins, so order matters: a dictionary with both orthBase and lemma must
  // give orthBase as the written base form.
  const auto find = [&](std::initializer_list<const char*> names) -> std::optional<std::size_t> {
    for (const char* name : names) {
      if (const auto it = index.find(name); it != index.end()) return it->second;
    }
    return std::nullopt;
  };
  ConjugationLayout layout;
  layout.c_type = find({"cType", "活用型", "conjugation_type"});
  layout.c_form = find({"cForm", "活用形", "conjugation_form"});
  layout.orth = find({"orth"});
  // IPADIC's and JUMANDIC's lemma is the base form as written (原形).
  layout.orth_base = find({"orthBase", "原形", "見出し語", "baseform", "lemma"});
  layout.kana = find({"kana", "読み", "reading"});
  layout.kana_base = find({"kanaBase"});
  for (const char* name : {"pos1", "pos2", "pos3", "pos4", "品詞", "品詞細分類1",
                           "品詞細分類2", "品詞細分類3", "品詞細分類", "lForm", "lemma",
                           "orthBase", "pronBase", "kanaBase", "formBase", "lemma_id",
                           "原形", "見出し語"}) {
    if (const auto it = index.find(name); it != index.end()) {
      layout.shared.push_back(it->second);
    }
  }
  // Added here under whichever name it was found, as the list above does not hold it.
  if (layout.c_type) layout.shared.push_back(*layout.c_type);
  return layout;
}

// Three outcomes: forms; a `problem` with no forms, when the row does not fit like's ending; or
// neither, when like does not conjugate or none of its entries are found.
Conjugation conjugate(SystemWords& words, const ConjugationLayout& layout,
                      const std::vector<std::string>& like_fields,
                      const std::string& surface, const std::string& reading) {
  Conjugation result;
  // A field the dictionary lacks, or one past the end of the row, reads as empty.
  const auto value = [](const std::vector<std::string>& fields, std::optional<std::size_t> i) {
    return i && *i < fields.size() ? field_value(fields[*i]) : std::string();
  };
  const std::string c_type = value(like_fields, layout.c_type);
  const std::string base = value(like_fields, layout.orth_base);
  if (c_type.empty() || c_type == "*" || base.empty() || base == "*") return result;

  // The stem lies before the base form's last kana, and before the two last
  // for the irregular verbs whose forms change there too (す|る: し, さ).
  std::string_view root = drop_last(base, 1);
  const bool irregular = c_type.find("サ行変格") != std::string::npos ||
                         c_type.find("カ行変格") != std::string::npos ||
                         c_type.find("サ変") != std::string::npos ||
                         c_type.find("ザ変") != std::string::npos ||
                         c_type.find("カ変") != std::string::npos;
  // 勉強する loses す as well and leaves 勉強, while 来る keeps 来, which is not hiragana. With the default
  // extra_kana, 勉強する then allows 2 + 3 = 5 kana and 走る 1 + 3 = 4.
  if (irregular && ends_hiragana(root)) root = drop_last(root, 1);
  // Endings run a few kana past the base form's (熱|い, 熱|かろ; ま|す, ま|しょ).
  const std::size_t max_kana =
      code_point_count(base) - code_point_count(root) + layout.extra_kana;

  std::string like;
  for (const std::string& f : like_fields) {
    like += f;
    like += ',';
  }
  // The key is like's fields alone, not the layout, so one SystemWords must be used with one
  // layout throughout. `kept` stays valid down to the emplace, as nothing is inserted before it.
  const auto kept = words.forms_of_like.find(like);
  SystemWords::Forms paradigm =
      kept != words.forms_of_like.end() ? kept->second : SystemWords::Forms();
  // The leading fields that every form shares, as the features start.
  std::string feature_start;
  // Stops at the first field that may differ between forms, since the prefix must hold for them
  // all: with pos1 to pos4, cType, then cForm, it takes the first five.
  for (std::size_t i = 0; i < like_fields.size() && kept == words.forms_of_like.end(); ++i) {
    if (std::find(layout.shared.begin(), layout.shared.end(), i) == layout.shared.end()) break;
    feature_start += like_fields[i] + ",";
  }
  const std::vector<DictionaryEntry> under =
      kept != words.forms_of_like.end() ? std::vector<DictionaryEntry>()
                                        : words.entries_under(root, max_kana, feature_start);
  for (DictionaryEntry e : under) {
    std::vector<std::string> fields;
    for (const std::string_view f : split_feature(e.feature, FieldQuotes::honoured)) {
      fields.emplace_back(f);
    }
    // The count is compared first: when it differs, && stops before fields[i], which might not
    // exist.
    bool same = fields.size() == like_fields.size();
    for (const std::size_t i : layout.shared) same = same && fields[i] == like_fields[i];
    // A bare stem (エモ of エモい: UniDic's and JUMANDIC's 語幹, IPADIC's
    // ガル接続, and its ポチ of ポチる, 体言接続特殊２) at an own word's cost
    // would take that text from every other word spelled so: it is left out.
    if (same && layout.c_form) {
      const std::string c_form = field_value(fields[*layout.c_form]);
      if (c_form.rfind("語幹", 0) == 0 || c_form == "ガル接続" || c_form == "体言接続特殊２") {
        continue;
      }
    }
    if (same) paradigm.emplace_back(std::move(e), std::move(fields));
  }
  // An empty paradigm is kept as well, so later rows like this word do not search again.
  if (kept == words.forms_of_like.end()) words.forms_of_like.emplace(like, paradigm);
  if (paradigm.empty()) return result;  // like's own entry is not there: one form

  std::string_view stem = base;
  // Shrinks from the whole base form to what all forms share: 走る with 走ら and 走り leaves 走, and the
  // ending is る. `stem` goes first so that the result stays a view into `base`.
  for (const auto& [e, fields] : paradigm) stem = common_prefix(stem, e.surface);
  const std::string ending(base.substr(stem.size()));
  // Something must be left before the ending: like 走る, ググる passes with the stem ググ, but る alone is
  // refused.
  if (!ends_with(surface, ending) || (!ending.empty() && surface.size() == ending.size())) {
    result.problem = "the surface " + in_quotes(surface) + " does not end as the like word's base form " +
                     in_quotes(base) + " ends (in " + in_quotes(ending) +
                     " after a stem), so it cannot take " + in_quotes(base) + "'s forms";
    return result;
  }
  const std::string new_stem = surface.substr(0, surface.size() - ending.size());

  // The reading's stem is the base reading without as many kana as the
  // written ending has (ハシ|ル for 走|る).
  const auto reading_of = [&](const std::vector<std::string>& fields,
                              std::optional<std::size_t> i) {
    const std::string r = value(fields, i);
    return layout.hiragana_readings ? to_katakana(r) : r;
  };
  // Without a base reading field, the reading of the first form spelled like the base form stands
  // in for it.
  std::string base_reading = reading_of(like_fields, layout.kana_base);
  if (base_reading.empty() && layout.kana) {
    for (const auto& [e, fields] : paradigm) {
      if (e.surface == base) {
        base_reading = reading_of(fields, layout.kana);
        break;
      }
    }
  }
  // When any of these is missing the forms are still made, with empty readings; that is not a
  // problem to report.
  const bool readings = !reading.empty() && layout.kana && !base_reading.empty() &&
                        base_reading != "*";
  std::string reading_stem;
  std::string new_reading_stem;
  if (readings) {
    // ハシル less one kana for る leaves ハシ and the ending ル, so the reading ググル gives the stem ググ.
    reading_stem = std::string(drop_last(base_reading, code_point_count(ending)));
    const std::string reading_ending = base_reading.substr(reading_stem.size());
    if (!ends_with(reading, reading_ending) ||
        (!reading_ending.empty() && reading.size() == reading_ending.size())) {
      result.problem = "the reading " + in_quotes(reading) +
                       " does not end as the like word's reading " + in_quotes(base_reading) +
                       " ends (in " + in_quotes(reading_ending) + " after a stem)";
      return result;
    }
    new_reading_stem = reading.substr(0, reading.size() - reading_ending.size());
  }

  for (auto& [e, fields] : paradigm) {
    ConjugatedForm form;
    // `stem` begins every surface in the paradigm, so the cut is exact: 走っ leaves っ, which makes
    // ググっ.
    form.surface = new_stem + e.surface.substr(stem.size());
    if (readings) {
      const std::string kana = reading_of(fields, layout.kana);
      // A form whose reading changes inside the stem (高う, タコウ) keeps
      // what follows the stem's length.
      const std::string_view rest =
          kana.rfind(reading_stem, 0) == 0
              ? std::string_view(kana).substr(reading_stem.size())
              : drop_first(kana, code_point_count(reading_stem));
      form.reading = new_reading_stem + std::string(rest);
    }
    // The form takes like's context ids, so MeCab joins it to its neighbours as it does like's
    // form.
    form.left = e.left;
    form.right = e.right;
    // Moved out of this call's own copy; the paradigm kept in forms_of_like is untouched.
    form.fields = std::move(fields);
    result.forms.push_back(std::move(form));
  }
  return result;
}

}  // namespace sorvika
