#include "tag/analysis_engine.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "errors.h"
#include "fs/paths.h"
#include "tag/dictionary_check.h"

namespace sorvika {

namespace {

// MeCab's utf8_to_ucs2: what it reads at `begin`, never past `end` except
// for the first byte, which it reads even at `end`. Code points past U+FFFF
// and bytes that start no sequence read as U+0000.
std::uint32_t decode(const char* begin, const char* end, std::size_t& length) {
  const std::size_t room = static_cast<std::size_t>(end - begin);
  const auto b0 = static_cast<unsigned char>(begin[0]);
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  if (room >= 2 && (b0 & 0xe0) == 0xc0) {
    length = 2;
    return (b0 & 0x1fu) << 6 | (static_cast<unsigned char>(begin[1]) & 0x3fu);
  }
  if (room >= 3 && (b0 & 0xf0) == 0xe0) {
    length = 3;
    return ((b0 & 0x0fu) << 12 | (static_cast<unsigned char>(begin[1]) & 0x3fu) << 6 |
            (static_cast<unsigned char>(begin[2]) & 0x3fu)) & 0xffffu;
  }
  if (room >= 4 && (b0 & 0xf8) == 0xf0) {
    length = 4;
  } else if (room >= 5 && (b0 & 0xfc) == 0xf8) {
    length = 5;
  } else if (room >= 6 && (b0 & 0xfe) == 0xfc) {
    length = 6;
  } else {
    length = 1;
  }
  return 0;
}

// MeCab's path costs are `long`: 64 bits on Linux, 32 on Windows, where a
// sum past 2^31 wraps as MeCab's does.
long add_cost(long path, int step) {
  return static_cast<long>(static_cast<unsigned long>(path) +
                           static_cast<unsigned long>(static_cast<long>(step)));
}

constexpr long kNoPath = 2147483647;  // MeCab's bound: a path must cost less
constexpr bool kLongIs64 = sizeof(long) == 8;
// Places in one end list, as the low part of a cost-and-place number.
// Each word adds at most 2^16 to a path's cost either way, so on a
// sentence of at most 2^22 bytes the number stays within 2^62.
constexpr int kPlaceBits = 24;
constexpr std::int64_t kPlaces = std::int64_t{1} << kPlaceBits;
constexpr std::size_t kKeyedBytes = std::size_t{1} << 22;

// A matrix of up to this many costs (IPADIC's, JUMANDIC's) stays in the
// caches; past it, one whose IDs are not ordered by use is read ahead.
constexpr std::size_t kSmallMatrixCosts = std::size_t{1} << 24;

// The byte limit of one lookup, as MeCab keeps lengths in 16 bits.
constexpr std::ptrdiff_t kLookupBytes = 65535;

// Resource keys that change how MeCab analyses, and that the engine does
// not do. Other keys are either done (unk-feature, userdic), fixed by
// MeCab's defaults before the dicrc is read (max-grouping-size, nbest,
// lattice-level, theta, cost-factor), or only shape MeCab's own output.
constexpr const char* kModesNotDone[] = {"partial", "all-morphs", "marginal"};

}  // namespace

class CharScan {
 public:
  explicit CharScan(const CharFile& chars) : chars_(chars) {}
  CharInfo at(const char* begin, const char* end, std::size_t& length) const {
    return chars_.info(decode(begin, end, length));
  }
  // MeCab's seekToOtherType: past the characters that each share a class
  // with the one before them (the first with `kind`); `fail` is the
  // character it stopped at, or the last one when it reached `end`.
  const char* skip(const char* p, const char* end, CharInfo kind, CharInfo& fail,
                   std::size_t& length, std::size_t& count) const {
    count = 0;
    while (p != end) {
      fail = at(p, end, length);
      if (!kind.kind_of(fail)) break;
      p += length;
      ++count;
      kind = fail;
    }
    return p;
  }

 private:
  const CharFile& chars_;
};

AnalysisEngine::AnalysisEngine(const std::filesystem::path& dicdir,
                               const std::vector<std::filesystem::path>& user_dics)
    : system_(dicdir / "sys.dic"),
      unknown_(dicdir / "unk.dic"),
      matrix_(dicdir / "matrix.bin"),
      chars_(dicdir / "char.bin") {
  dictionaries_.push_back(&system_);
  for (const auto& file : user_dics) {
    users_.push_back(std::make_unique<DictionaryFile>(file));
    dictionaries_.push_back(users_.back().get());
  }
  for (const std::string& name : chars_.names()) {
    const std::optional<DicMatch> m = unknown_.exact(name);
    if (!m) {
      throw DictionaryError("The dictionary file " +
                            in_quotes(path_to_utf8(unknown_.path())) +
                            " has no unknown-word entries for the class " + in_quotes(name) +
                            ". Install that dictionary again or choose another folder.");
    }
    unknown_tokens_.emplace_back(unknown_.tokens(*m), DictionaryFile::token_count(*m));
  }
  space_ = chars_.info(0x20);
  std::error_code ec;
  prefetch_costs_ = std::size_t{matrix_.left_size()} * matrix_.right_size() > kSmallMatrixCosts &&
                    !std::filesystem::exists(dicdir / kRenumberedMarker, ec);
}

namespace {

// engine_refusal, given the dicrc's settings.
std::string refusal_of(const std::map<std::string, std::string>& settings,
                       const std::filesystem::path& dicdir, bool compiled) {
  for (const char* key : kModesNotDone) {
    if (settings.contains(key)) return std::string("its dicrc sets MeCab's \"") + key + "\"";
  }
  if (!compiled) return {};
  const std::string charset = dictionary_charset(dicdir / "sys.dic");
  if (!is_utf8_charset(charset)) {
    return "it is compiled for " + (charset.empty() ? std::string("an unknown charset") : charset) +
           ", not UTF-8";
  }
  return {};
}

}  // namespace

std::string engine_refusal(const std::filesystem::path& dicdir, bool compiled) {
  try {
    return refusal_of(read_resource_file(dicdir / "dicrc"), dicdir, compiled);
  } catch (const Error& e) {
    return e.what();
  }
}

std::unique_ptr<const AnalysisEngine> AnalysisEngine::open(
    const std::filesystem::path& dicdir, const std::optional<std::filesystem::path>& user_dic,
    std::string& why_not) {
  std::map<std::string, std::string> settings;
  try {
    settings = read_resource_file(dicdir / "dicrc");
  } catch (const Error& e) {
    why_not = e.what();
    return nullptr;
  }
  why_not = refusal_of(settings, dicdir, true);
  if (!why_not.empty()) return nullptr;
  std::vector<std::filesystem::path> users;
  if (user_dic) {
    users.push_back(*user_dic);
  } else {
    users = dicrc_user_dictionaries(dicdir);
  }
  std::unique_ptr<AnalysisEngine> engine(new AnalysisEngine(dicdir, users));
  if (const auto it = settings.find("unk-feature"); it != settings.end()) {
    engine->unknown_feature_ = it->second;
  }
  return engine;
}

EngineLattice::EngineLattice(const AnalysisEngine& engine)
    : engine_(engine),
      starts_(std::size_t{1} << 16),
      right_id_seen_(engine.matrix_.left_size()),
      left_id_best_(engine.matrix_.right_size()) {}

void EngineLattice::add_unknown(CharInfo info, const char* begin, const char* surface,
                                const char* surface_end) {
  const std::size_t cls = info.default_class();
  if (cls >= engine_.unknown_tokens_.size()) return;
  const auto [tokens, count] = engine_.unknown_tokens_[cls];
  const char* const fixed =
      engine_.unknown_feature_.empty() ? nullptr : engine_.unknown_feature_.c_str();
  nodes_.make_room(count);
  for (std::size_t k = 0; k < count; ++k) {
    const DicToken& t = tokens[k];
    nodes_.push(Node{0, fixed != nullptr ? fixed : engine_.unknown_.feature(t), -1, -1,
                          static_cast<std::uint32_t>(surface - sentence_),
                          static_cast<std::uint16_t>(surface_end - surface),
                          static_cast<std::uint16_t>(surface_end - begin), t.left_id,
                          t.right_id, t.cost, true});
  }
}

void EngineLattice::look_up(const char* sentence_end, std::size_t pos) {
  const CharScan scan(engine_.chars_);
  const char* const begin = sentence_ + pos;
  const char* const end = sentence_end - begin >= kLookupBytes ? begin + kLookupBytes : sentence_end;
  CharInfo info;
  std::size_t length = 0;
  std::size_t count = 0;
  const char* const surface = scan.skip(begin, end, engine_.space_, info, length, count);
  const std::size_t first = nodes_.size();

  for (const DictionaryFile* dic : engine_.dictionaries_) {
    // The double array's search reads up to a NUL when given no length.
    std::size_t room = static_cast<std::size_t>(end - surface);
    if (room == 0) room = std::strlen(surface);
    matches_.clear();
    if (dic == &engine_.system_) {
      system_prefixes(surface, room);
    } else {
      dic->prefixes(surface, room, matches_);
    }
    for (const DicMatch& m : matches_) {
      const DicToken* tokens = dic->tokens(m);
      const auto match_length = static_cast<std::uint16_t>(m.length);
      const std::size_t count = DictionaryFile::token_count(m);
      nodes_.make_room(count);
      for (std::size_t j = 0; j < count; ++j) {
        const DicToken& t = tokens[j];
        nodes_.push(Node{0, dic->feature(t), -1, -1,
                              static_cast<std::uint32_t>(surface - sentence_), match_length,
                              static_cast<std::uint16_t>(surface - begin + match_length),
                              t.left_id, t.right_id, t.cost, false});
      }
    }
  }
  const auto made_any = [&] { return nodes_.size() > first; };
  if (made_any() && !info.invoke()) return;

  // Unknown words, in MeCab's order: one character past the end, the
  // grouped run, then 1..length characters.
  const char* word_end = surface + length;
  const char* group_end = nullptr;
  if (word_end > end) {
    add_unknown(info, begin, surface, word_end);
    if (made_any()) return;
  }
  if (info.group()) {
    const char* const after_first = word_end;
    if (run_.from == after_first && run_.kind == info.bits &&
        (run_.end < run_.limit || run_.limit == end)) {
      word_end = run_.end;
      count = run_.count;
    } else {
      CharInfo fail;
      word_end = scan.skip(after_first, end, info, fail, length, count);
    }
    // The next character's lookup scans the rest of this same run: keep
    // its end, so that a run is scanned once, not once per character.
    if (after_first < word_end) {
      std::size_t next_length = 0;
      const CharInfo next = scan.at(after_first, end, next_length);
      run_ = Run{after_first + next_length, word_end, end, count - 1, next.bits};
    }
    if (count <= engine_.max_grouping_) add_unknown(info, begin, surface, word_end);
    group_end = word_end;
    word_end = after_first;
  }
  for (std::size_t i = 1; i <= info.length(); ++i) {
    if (word_end > end) break;
    if (word_end == group_end) continue;
    add_unknown(info, begin, surface, word_end);
    if (!info.kind_of(scan.at(word_end, end, length))) break;
    word_end += length;
  }
  if (!made_any()) add_unknown(info, begin, surface, word_end);
}

void EngineLattice::system_prefixes(const char* key, std::size_t length) {
  const DictionaryFile& dic = engine_.system_;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(key[i]); };
  if (length >= 3 && (byte(0) & 0xf0) == 0xe0 && (byte(1) & 0xc0) == 0x80 &&
      (byte(2) & 0xc0) == 0x80) {
    Start& start = starts_[(byte(0) & 0x0fu) << 12 | (byte(1) & 0x3fu) << 6 | (byte(2) & 0x3fu)];
    if (start.walk == DictionaryFile::Walk{}) start.walk = dic.walk(key, 3, start.state);
    switch (start.walk) {
      case DictionaryFile::Walk::on:
        dic.prefixes_from(start.state, key, 3, length, matches_);
        return;
      case DictionaryFile::Walk::out:
        return;
      case DictionaryFile::Walk::found:
      default:
        break;  // a key ends inside the character: the whole search
    }
  }
  dic.prefixes(key, length, matches_);
}

bool EngineLattice::connect(std::size_t pos, std::size_t first) {
  // What follows leans on sums that cannot wrap: with Windows' 32-bit
  // `long`, each word is connected as MeCab connects it.
  if constexpr (!kLongIs64) return connect_plainly(pos, first, nodes_.size());
  // The words ending here, newest first: MeCab's end-node list, in which
  // the first of the cheapest wins.
  if (++stamp_ == 0) {
    // Every stamp is in use: forget them all.
    right_id_seen_.clear();
    left_id_best_.clear();
    stamp_ = 1;
  }
  const Ending here = ending_at_[pos];
  lefts_.clear();
  nodes_in_list_.clear();
  lefts_.make_room(here.count);
  nodes_in_list_.make_room(here.count);
  Node* const nodes = nodes_.data();
  std::uint32_t place = 0;
  std::uint32_t kept = 0;
  for (std::int32_t i = here.newest; i >= 0; i = nodes[i].next_ending, ++place) {
    const Node& l = nodes[i];
    nodes_in_list_.push(i);
    // Of the words with one right ID only the cheapest (the first of them
    // on a tie) can win, whatever follows: one matrix look-up for them
    // all. Each keeps its place in the list for ties between IDs.
    Seen& seen = right_id_seen_[l.right_id];
    if (seen.stamp == stamp_) {
      Left& left = lefts_[seen.slot];
      if (l.cost < left.cost) left = Left{l.cost, i, place, l.right_id};
      continue;
    }
    seen = Seen{stamp_, kept++};
    lefts_.push(Left{l.cost, i, place, l.right_id});
  }
  const std::int16_t* costs = engine_.matrix_.costs();
  const std::size_t left_size = engine_.matrix_.left_size();
  const Left* const lefts = lefts_.data();
  const std::size_t count = lefts_.size();
  const bool keyed = keyed_ && place < kPlaces;
  if (keyed) {
    // Each left word's cost and place as one number, and its right ID,
    // side by side for the loop below.
    keys_.clear();
    key_ids_.clear();
    keys_.make_room(count);
    key_ids_.make_room(count);
    for (std::size_t k = 0; k < count; ++k) {
      keys_.push(lefts[k].cost * kPlaces + lefts[k].place);
      key_ids_.push(lefts[k].right_id);
    }
  }
  if (engine_.prefetch_costs_) {
    // Every cost this position needs, asked of memory at once: in a big
    // matrix whose IDs are not ordered by use, the rows lie far apart,
    // and waiting for them one by one is most of the time.
    for (std::size_t r = first; r < nodes_.size(); ++r) {
      const std::int16_t* row = costs + left_size * nodes[r].left_id;
      for (std::size_t k = 0; k < count; ++k) __builtin_prefetch(row + lefts[k].right_id);
    }
  }
  // MeCab connects a position's words newest first.
  for (std::size_t r = nodes_.size(); r-- > first;) {
    Node& node = nodes[r];
    // The word's own cost only shifts every sum alike: words with one
    // left ID share the best left word and its sum.
    Best& known = left_id_best_[node.left_id];
    if (known.stamp != stamp_) {
      const std::int16_t* row = costs + left_size * node.left_id;
      if (keyed) {
        // The cheapest, and the first in the list on a tie: the least of
        // cost and place as one number, found without a branch.
        // Two chains of minima, so that one need not wait for the other.
        const std::int64_t* const keys = keys_.data();
        const std::uint16_t* const ids = key_ids_.data();
        const auto key = [&](std::size_t k) {
          return keys[k] + (std::int64_t{row[ids[k]]} << kPlaceBits);
        };
        std::int64_t low = std::numeric_limits<std::int64_t>::max();
        std::int64_t other = low;
        std::size_t k = 0;
        for (; k + 2 <= count; k += 2) {
          low = std::min(low, key(k));
          other = std::min(other, key(k + 1));
        }
        if (k < count) low = std::min(low, key(k));
        low = std::min(low, other);
        // Two's complement: the low bits are the place, the rest the cost.
        known = Best{static_cast<long>(low >> kPlaceBits), stamp_,
                     nodes_in_list_[static_cast<std::size_t>(low & (kPlaces - 1))]};
      } else {
        long low = lefts[0].cost + row[lefts[0].right_id];
        std::size_t low_k = 0;
        for (std::size_t k = 1; k < count; ++k) {
          const long cost = lefts[k].cost + row[lefts[k].right_id];
          if (cost < low || (cost == low && lefts[k].place < lefts[low_k].place)) {
            low = cost;
            low_k = k;
          }
        }
        known = Best{low, stamp_, lefts[low_k].node};
      }
    }
    if (known.cost + node.word_cost >= kNoPath) return false;
    node.prev = known.node;
    node.cost = known.cost + node.word_cost;
    const std::size_t x = pos + node.rlength;
    Ending& there = ending_at_[x];
    node.next_ending = there.newest;
    there = Ending{static_cast<std::int32_t>(r), there.count + 1};
    if (x == pos) {
      // A length that wrapped to 0 ends where it starts: MeCab's list
      // takes it at once, before the position's next word. Go on with it
      // in the list.
      return connect_plainly(pos, first, r);
    }
  }
  return true;
}

bool EngineLattice::connect_plainly(std::size_t pos, std::size_t first, std::size_t done) {
  // MeCab's own way: every word, newest first, against every word in the
  // list as it stands, each put in its list before the next is connected.
  const std::int16_t* costs = engine_.matrix_.costs();
  const std::size_t left_size = engine_.matrix_.left_size();
  for (std::size_t r = done; r-- > first;) {
    Node& node = nodes_[r];
    const std::int16_t* row = costs + left_size * node.left_id;
    long best = kNoPath;
    std::int32_t best_node = -1;
    for (std::int32_t i = ending_at_[pos].newest; i >= 0;
         i = nodes_[static_cast<std::size_t>(i)].next_ending) {
      const Node& l = nodes_[static_cast<std::size_t>(i)];
      const long cost = add_cost(l.cost, row[l.right_id] + node.word_cost);
      if (cost < best) {
        best = cost;
        best_node = i;
      }
    }
    if (best_node < 0) return false;
    node.prev = best_node;
    node.cost = best;
    const std::size_t x = pos + node.rlength;
    Ending& there = ending_at_[x];
    node.next_ending = there.newest;
    there = Ending{static_cast<std::int32_t>(r), there.count + 1};
  }
  return true;
}

const std::vector<AnalysedWord>& EngineLattice::analyse(std::string_view sentence) {
  sentence_ = sentence.data();
  const std::size_t size = sentence.size();
  const char* const sentence_end = sentence_ + size;
  nodes_.clear();
  run_ = Run{};
  keyed_ = size <= kKeyedBytes;
  // A word can end a few bytes past the sentence (one character looked at
  // past it).
  ending_at_.assign(size + 8, Ending{-1, 0});
  nodes_.push_back(Node{0, nullptr, -1, -1, 0, 0, 0, 0, 0, 0, false});  // the sentence start
  ending_at_[0] = Ending{0, 1};
  for (std::size_t pos = 0; pos < size; ++pos) {
    if (ending_at_[pos].newest < 0) continue;
    const std::size_t first = nodes_.size();
    look_up(sentence_end, pos);
    if (!connect(pos, first)) throw AnalysisError("too long sentence.");
  }
  // The sentence end, IDs 0 and no cost of its own, after the words that
  // end nearest the end.
  std::int32_t last = -1;
  for (std::size_t pos = size + 1; pos-- > 0;) {
    if (ending_at_[pos].newest < 0) continue;
    long best = kNoPath;
    const std::int16_t* costs = engine_.matrix_.costs();
    for (std::int32_t i = ending_at_[pos].newest; i >= 0;
         i = nodes_[static_cast<std::size_t>(i)].next_ending) {
      const Node& l = nodes_[static_cast<std::size_t>(i)];
      const long cost = add_cost(l.cost, costs[l.right_id]);
      if (cost < best) {
        best = cost;
        last = i;
      }
    }
    if (last < 0) throw AnalysisError("too long sentence.");
    break;
  }
  words_.clear();
  for (std::int32_t i = last; i > 0; i = nodes_[static_cast<std::size_t>(i)].prev) {
    const Node& n = nodes_[static_cast<std::size_t>(i)];
    words_.push_back(AnalysedWord{n.begin, n.length, n.feature, n.unknown});
  }
  std::reverse(words_.begin(), words_.end());
  return words_;
}

}  // namespace sorvika
