/*
 * Turns a line of text into analysed words, written as tokens or handed one by one to a sink. A
 * line is first cut into pieces, at over-long runs of one character class and then by byte length;
 * each piece goes through parse_piece, which hides whether the own engine or MeCab did the work.
 * append_result and for_each_word are the two ways in, and both check for a stop request before
 * each piece. Caches keyed by the address of a feature string save splitting the same features
 * again.
 */
#include "tag/line_tagger.h"

#include <mecab.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "errors.h"
#include "tag/engine_choice.h"
#include "tag/feature_fields.h"
#include "read/text_reader.h"

namespace sorvika {

void LineTagger::TaggerDeleter::operator()(MeCab::Tagger* t) const {
  MeCab::deleteTagger(t);
}
void LineTagger::LatticeDeleter::operator()(MeCab::Lattice* l) const {
  MeCab::deleteLattice(l);
}

namespace {

bool ends_sentence(UChar32 c) {
  switch (c) {
    case U'。': case U'．': case U'｡': case U'！': case U'？': case U'!':
    case U'?': case U'…': case U'‼': case U'⁇': case U'⁈': case U'⁉':
      return true;
    default:
      return false;
  }
}

// Closing brackets and quotes, which belong to the sentence they follow.
bool closes(UChar32 c) {
  switch (c) {
    case U'」': case U'』': case U'）': case U'］': case U'｝': case U'】':
    case U'〕': case U'〉': case U'》': case U'〗': case U'〙': case U'〛':
    case U'｣': case U'＂': case U'＇': case U'〞': case U'〟': case U'’':
    case U'”': case U'»': case U')': case U']': case U'}': case U'"':
    case U'\'':
      return true;
    default:
      return false;
  }
}

// Places between phrases, the next best cut after a sentence end.
bool separates(UChar32 c) {
  switch (c) {
    case U'、': case U'､': case U'，': case U',': case U'；': case U';':
    case U'：': case U':':
      return true;
    default:
      // U8_NEXT gives a negative value for malformed bytes; it must not reach the cast, which
      // would make a huge code point of it.
      return c >= 0 && is_trimmed_space(static_cast<char32_t>(c));
  }
}

}  // namespace

// Walks one piece at a time up to `bound` bytes and cuts at the last sentence end seen, else the
// last phrase break, else the last whole character. With bound 4, "ab。cd" (7 bytes) is cut at 2,
// as 。 would end at byte 5, and then at 5, just after 。; the 2 bytes left need no cut. Cuts ascend
// and lie strictly inside the line.
std::vector<std::size_t> cut_points(std::string_view line, std::size_t bound) {
  std::vector<std::size_t> cuts;
  const auto* s = reinterpret_cast<const std::uint8_t*>(line.data());
  std::size_t start = 0;
  while (line.size() - start > bound) {
    const std::size_t limit = start + bound;
    // Candidate cuts in this piece; 0 is none, as every cut is past `start`.
    std::size_t sentence = 0;
    std::size_t phrase = 0;
    std::size_t boundary = 0;
    bool in_sentence_end = false;
    // Needs no end test: more than `bound` bytes are left, so some character passes `limit` before
    // the line runs out.
    for (std::size_t i = start;;) {
      // ICU indexes with int32_t: decode from a window of at most 4 bytes.
      const auto length =
          static_cast<std::int32_t>(std::min<std::size_t>(4, line.size() - i));
      std::int32_t n = 0;
      UChar32 c;
      U8_NEXT(s + i, n, length, c);
      const std::size_t next = i + static_cast<std::size_t>(n);
      if (next > limit) {
        // The piece's first character alone is longer than the bound. It is taken whole, so the
        // piece exceeds the bound, but `start` still moves on and no character is split.
        if (boundary == 0) boundary = next;
        break;
      }
      if (ends_sentence(c) || (in_sentence_end && closes(c))) {
        sentence = next;
        in_sentence_end = true;
      } else {
        in_sentence_end = false;
        if (separates(c)) phrase = next;
      }
      boundary = next;
      i = next;
    }
    start = sentence != 0 ? sentence : phrase != 0 ? phrase : boundary;
    if (start >= line.size()) break;  // the rest is one long character
    cuts.push_back(start);
  }
  return cuts;
}

// Cuts a run after every `run_chars` characters. A run goes on while neighbours share at least one
// class bit, so its first and last characters need not have a class in common. Seven ASCII letters
// of one class with run_chars 3 are cut at 3 and 6. The cut is made only when a further character
// arrives, so a run of exactly three stays whole.
std::vector<std::size_t> run_cut_points(std::string_view line, std::size_t run_chars,
                                        const CharClasses& classes) {
  std::vector<std::size_t> cuts;
  // Inside a run `length` is at least 1, so a limit of 0 would never be equal to it and nothing
  // would be cut.
  if (run_chars == 0) run_chars = 1;
  const auto* s = reinterpret_cast<const std::uint8_t*>(line.data());
  std::uint32_t previous = 0;
  std::size_t length = 0;  // characters in the run since its start or last cut
  for (std::size_t i = 0; i < line.size();) {
    const auto window =
        static_cast<std::int32_t>(std::min<std::size_t>(4, line.size() - i));
    std::int32_t n = 0;
    UChar32 c;
    U8_NEXT(s + i, n, window, c);
    const std::uint32_t bits = classes.run_classes(c < 0 ? 0 : static_cast<char32_t>(c));
    if ((bits & previous) != 0) {
      if (length == run_chars) {
        cuts.push_back(i);
        length = 0;
      }
      ++length;
    } else {
      // A character without classes belongs to no run, and the next one starts counting afresh.
      length = bits != 0 ? 1 : 0;
    }
    previous = bits;
    i += static_cast<std::size_t>(n);
  }
  return cuts;
}

// Run cuts come first, and each stretch between them is then cut by bytes on its own, with its
// offsets shifted back by the stretch's start. The result is ascending.
std::vector<std::size_t> PieceCutter::cuts(std::string_view line) const {
  std::vector<std::size_t> runs;
  // A line of no more bytes than a run's characters holds no run to cut.
  if (classes_ && line.size() > run_chars_) runs = run_cut_points(line, run_chars_, *classes_);
  if (runs.empty()) return cut_points(line, piece_bytes_);
  std::vector<std::size_t> all;
  // The line's end closes the last stretch; it is never pushed to `all`, as a stretch's start is
  // only added when the stretch is cut.
  runs.push_back(line.size());
  std::size_t start = 0;
  for (const std::size_t end : runs) {
    if (start != 0) all.push_back(start);
    for (const std::size_t cut :
         cut_points(line.substr(start, end - start), piece_bytes_)) {
      all.push_back(start + cut);
    }
    start = end;
  }
  return all;
}

LineTagger::LineTagger(const MecabModel& model, std::size_t piece_bytes,
                       std::size_t run_chars)
    : cutter_(piece_bytes, run_chars, model.char_classes()) {
  // The choice is read once, here: a later set_engine_choice does not change a tagger already
  // made. With the own engine no MeCab tagger or lattice is created, and parse_piece tests engine_
  // before it would use them.
  if (model.engine() != nullptr && engine_choice() == EngineChoice::ours) {
    engine_ = std::make_unique<EngineLattice>(*model.engine());
    return;
  }
  tagger.reset(model.get().createTagger());
  lattice.reset(model.get().createLattice());
  if (!tagger || !lattice) {
    throw DictionaryError(std::string("MeCab cannot make a tagger: ") +
                          MeCab::getLastError());
  }
}

LineTagger::~LineTagger() = default;

// Appends the surface and its first `depth` fields, each after "_"; a depth of 0 or less, or past
// the last field, keeps all. 犬 with "名詞,一般,*" at depth 2 gives 犬_名詞_一般. For a BOS/EOS feature it
// returns false and leaves `out` untouched, which kept_fields relies on.
bool append_token(std::string_view surface, const char* feature, int depth,
                  std::string& out) {
  const std::vector<std::string_view> fields =
      split_feature(feature, FieldQuotes::ignored);
  if (fields.front() == "BOS/EOS") return false;
  const std::size_t kept = depth > 0 ? std::min<std::size_t>(depth, fields.size())
                                     : fields.size();
  out.append(surface);
  for (std::size_t i = 0; i < kept; ++i) {
    out += '_';
    out.append(fields[i]);
  }
  return true;
}

// Looks up by the feature's address, not its text, so a feature must stay unchanged at its address
// while cached. The string returned belongs to kept_ and lasts until a later call clears it, on a
// new depth or past 2^20 entries.
const std::string* LineTagger::kept_fields(const char* feature, int depth) {
  // Most words are a few hundred common ones: a slot per pointer's hash
  // answers them before the map does.
  const std::size_t slot =
      (reinterpret_cast<std::uintptr_t>(feature) >> 3) * 0x9E3779B97F4A7C15ull >> (64 - kRecentBits);
  if (depth == cached_depth_ && recent_[slot].feature == feature) return recent_[slot].fields;
  if (depth != cached_depth_ || kept_.size() > (1u << 20)) {
    kept_.clear();
    // The slots point at strings inside kept_, so they must be emptied together with it.
    recent_.fill(Recent{});
    cached_depth_ = depth;
  }
  // Kept fields always start with "_"; an empty entry is a sentence start
  // or end.
  auto [it, added] = kept_.try_emplace(feature);
  if (added) append_token("", feature, depth, it->second);
  const std::string* fields = it->second.empty() ? nullptr : &it->second;
  recent_[slot] = Recent{feature, fields};
  return fields;
}

void LineTagger::append_result(std::string_view line, const Mode& mode,
                               std::string& out, std::string_view line_end) {
  // Carried across pieces, so that tokens on either side of a cut are still parted by one space.
  bool first = true;
  cutter_.for_each(line, [&](const std::string& piece) {
    if (stop_.stop_requested()) throw Stopped();
    append_piece(piece, mode, out, first);
  });
  if (mode.segmentation) out.append(line_end);
}

// The vector returned is reused: the next call overwrites it. Offsets count from the start of
// `piece`, not of the line.
const std::vector<AnalysedWord>& LineTagger::parse_piece(const std::string& piece) {
  if (engine_) return engine_->analyse(piece);
  lattice->set_sentence(piece.c_str(), piece.size());
  if (!tagger->parse(lattice.get())) {
    throw AnalysisError(lattice->what() != nullptr ? lattice->what()
                                                   : "unknown error");
  }
  mecab_words_.clear();
  // Starts after the BOS node and stops at EOS, the one node with no next. A node's length leaves
  // out white space before the word, so words need not touch each other.
  for (const MeCab::Node* node = lattice->bos_node()->next;
       node != nullptr && node->next != nullptr; node = node->next) {
    mecab_words_.push_back(
        AnalysedWord{static_cast<std::uint32_t>(node->surface - piece.data()), node->length,
                     node->feature, node->stat == MECAB_UNK_NODE});
  }
  return mecab_words_;
}

void LineTagger::append_piece(const std::string& piece, const Mode& mode,
                              std::string& out, bool& first) {
  const std::vector<AnalysedWord>& words = parse_piece(piece);
  if (mode.segmentation) {
    // The same bytes as MeCab's -Owakati writer: each word's surface and a
    // space (the line end follows the last piece).
    for (const AnalysedWord& w : words) {
      out.append(piece.data() + w.offset, w.length);
      out += ' ';
    }
    return;
  }
  for (const AnalysedWord& w : words) {
    const std::string* fields = kept_fields(w.feature, mode.depth);
    if (fields == nullptr) continue;
    if (!first) out += ' ';
    first = false;
    out.append(piece.data() + w.offset, w.length);
    out.append(*fields);
  }
}

namespace {

// `feature` with field `lemma` holding `surface`, quoted where MeCab's CSV
// needs it; missing fields before it are "*", as a column reads them.
std::string with_surface_lemma(std::string_view feature, std::string_view surface,
                               std::size_t lemma) {
  // Honouring quotes keeps a quoted field with commas as one, so `lemma` counts the same columns
  // as MeCab's CSV. With "名詞,一般", surface a,b and lemma 3 the result is 名詞,一般,*,"a,b".
  const std::vector<std::string_view> fields = split_feature(feature, FieldQuotes::honoured);
  std::string out;
  for (std::size_t i = 0; i < std::max(fields.size(), lemma + 1); ++i) {
    if (i > 0) out += ',';
    if (i != lemma) {
      out.append(i < fields.size() ? fields[i] : std::string_view("*"));
    } else if (surface.find_first_of(",\"") == std::string_view::npos) {
      out.append(surface);
    } else {
      out += '"';
      for (const char c : surface) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
  }
  return out;
}

}  // namespace

void LineTagger::for_each_word(std::string_view line, WordSink& sink, int surface_lemma) {
  cutter_.for_each(line, [&](const std::string& piece, std::size_t start) {
    if (stop_.stop_requested()) throw Stopped();
    // Surfaces point into the piece, a copy: offsets map back through its
    // start.
    for (const AnalysedWord& w : parse_piece(piece)) {
      const std::string_view surface(piece.data() + w.offset, w.length);
      const char* feature = w.feature;
      if (w.unknown && surface_lemma >= 0) {
        std::string& key = surface_lemma_key_;
        // Unknown words of different surfaces can share one feature address, so the key is the
        // address's bytes followed by the surface. The address has a fixed width, so two different
        // pairs never give the same key.
        key.assign(reinterpret_cast<const char*>(&w.feature), sizeof w.feature);
        key.append(surface);
        auto it = surface_lemma_features_.find(std::string_view(key));
        if (it == surface_lemma_features_.end()) {
          it = surface_lemma_features_
                   .emplace(key, with_surface_lemma(w.feature, surface,
                                                    static_cast<std::size_t>(surface_lemma)))
                   .first;
        }
        feature = it->second.c_str();
      }
      sink.word(surface, feature, start + w.offset, w.unknown);
    }
  });
}

// Returns a map for values derived from features, emptied when `key` differs from the last call's
// or either map has passed 2^20 entries. Clearing also frees the feature strings for_each_word
// handed to its sink, so no such pointer may be used after a call that clears.
std::unordered_map<const char*, std::string>& LineTagger::feature_cache(
    std::string_view key) {
  if (key != derived_key_ || derived_.size() > (1u << 20) ||
      surface_lemma_features_.size() > (1u << 20)) {
    // What was derived may point into the unknown words' features: both go.
    derived_.clear();
    surface_lemma_features_.clear();
    derived_key_.assign(key);
  }
  return derived_;
}

}  // namespace sorvika
