/*
 * Gives the context IDs of a compiled MeCab dictionary new numbers while the cost between two
 * contexts stays the same. ContextCounter tallies cost lookups per ID, order_by_count() turns the
 * tallies into an order, and format_map() and parse_map() carry that order through a text file.
 * plan() checks the source and gathers what the writers need, then write_plan() streams the files
 * into a folder. An order runs from new number to old ID and inverse() turns it round: the matrix
 * is written with the first, tokens and ID files with the second. renumber_dictionary() does this
 * under a FolderLock, building beside the target and renaming at the end.
 */
#include "dict/dic_renumber.h"

#include <mecab.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "fs/atomic_file.h"
#include "errors.h"
#include "fs/folder_lock.h"
#include "tag/line_tagger.h"
#include "tag/mecab_files.h"
#include "fs/paths.h"

namespace sorvika {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- counting

void ContextCounter::TaggerDeleter::operator()(MeCab::Tagger* t) const {
  // What a MeCab model creates is given back through MeCab's own delete functions, not with a
  // plain delete.
  MeCab::deleteTagger(t);
}
void ContextCounter::LatticeDeleter::operator()(MeCab::Lattice* l) const {
  MeCab::deleteLattice(l);
}

// The tagger and the lattice are made from `model`, so the model must outlive the counter. Both
// are reused for each line added.
ContextCounter::ContextCounter(const MecabModel& model)
    : tagger_(model.get().createTagger()),
      lattice_(model.get().createLattice()),
      cutter_(kMaxPieceBytes, kMaxRunChars, model.char_classes()) {
  if (!tagger_ || !lattice_) {
    throw DictionaryError(std::string("MeCab cannot make a tagger: ") +
                          MeCab::getLastError());
  }
  const MeCab::DictionaryInfo* info = model.get().dictionary_info();
  if (info == nullptr) throw DictionaryError("MeCab loaded no dictionary.");
  // The two sizes cross over here: left IDs number the matrix rows, of which there are rsize, and
  // right IDs the columns. IDs that never turn up keep their 0, which order_by_count() relies on
  // to put them last.
  counts_.left.assign(info->rsize, 0);
  counts_.right.assign(info->lsize, 0);
}

ContextCounter::~ContextCounter() = default;

void ContextCounter::add_line(std::string_view line) {
  // Pieces as the tagger cuts them, so that a long line costs no more here.
  cutter_.for_each(line, [&](const std::string& piece) {
    // The lattice is read to the end within this callback, while `piece` is still there; the next
    // piece replaces its contents.
    lattice_->set_sentence(piece.c_str(), piece.size());
    if (!tagger_->parse(lattice_.get())) {
      throw AnalysisError(std::string("MeCab cannot analyse a line: ") +
                          lattice_->what());
    }
    // MeCab looks up one cost for each pair of a node ending at a position
    // and a node starting there: the row of the starting node's left ID,
    // the column of the ending node's right ID. Each ID counts the lookups
    // it takes part in, every lattice node's, not only the best path's.
    // BOS ends at 0, and EOS starts at the sentence's length; MeCab also
    // lists EOS among the nodes ending there, but looks nothing up for it.
    const auto ends_here = [](const MeCab::Node* n) { return n->stat != MECAB_EOS_NODE; };
    // Each position is handled with two counts instead of visiting every pair. Where 2 nodes end
    // and 3 start there are 6 lookups: each of the 3 starting nodes adds 2 to its left ID, and
    // each of the 2 ending nodes adds 3 to its right ID. The loop includes size() itself, because
    // EOS starts there. A position where nothing ends or nothing starts adds 0.
    for (std::size_t pos = 0; pos <= lattice_->size(); ++pos) {
      std::uint64_t starting = 0, ending = 0;
      for (const MeCab::Node* n = lattice_->begin_nodes(pos); n; n = n->bnext) ++starting;
      for (const MeCab::Node* n = lattice_->end_nodes(pos); n; n = n->enext) {
        ending += ends_here(n);
      }
      for (const MeCab::Node* n = lattice_->begin_nodes(pos); n; n = n->bnext) {
        // Keeps an ID beyond the sizes read in the constructor from writing past the table; such a
        // node is left out of the tally.
        if (n->lcAttr < counts_.left.size()) counts_.left[n->lcAttr] += ending;
      }
      for (const MeCab::Node* n = lattice_->end_nodes(pos); n; n = n->enext) {
        if (ends_here(n) && n->rcAttr < counts_.right.size()) {
          counts_.right[n->rcAttr] += starting;
        }
      }
    }
  });
}

// Sorts old IDs by their counts. Counts {0, 5, 0, 9} give the order {0, 3, 1, 2}: ID 0 is held in
// place, 3 and 1 follow by count, and the unseen 2 comes last. IDs are 16 bits wide, so `counts`
// may have at most 65536 entries.
IdOrder order_by_count(const std::vector<std::uint64_t>& counts) {
  IdOrder order(counts.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = static_cast<std::uint16_t>(i);
  }
  // begin() + 1 would lie past the end of an empty order. The sort has to be stable, as that alone
  // keeps IDs with equal counts, the zeros among them, in their old order.
  if (order.size() > 1) {
    std::stable_sort(order.begin() + 1, order.end(),
                     [&](std::uint16_t a, std::uint16_t b) {
                       return counts[a] > counts[b];
                     });
  }
  return order;
}

// Needs `order` to hold each number below its size exactly once, since the values are used as
// indexes unchecked; order_by_count() and parse_map() both give such orders. {0, 3, 1, 2} becomes
// {0, 2, 3, 1}: old ID 3 is now 1.
std::vector<std::uint16_t> inverse(const IdOrder& order) {
  std::vector<std::uint16_t> new_of(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    new_of[order[i]] = static_cast<std::uint16_t>(i);
  }
  return new_of;
}

// -------------------------------------------------------------- map files

std::string format_map(const IdOrder& order,
                       const std::vector<std::uint64_t>& counts,
                       std::string_view comment) {
  std::string out;
  std::istringstream lines{std::string(comment)};
  for (std::string line; std::getline(lines, line);) out += "# " + line + "\n";
  out += "# old ID, then how often it was counted; IDs not listed follow\n"
         "# in their old order\n";
  out += "ids " + std::to_string(order.size()) + "\n";
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::uint64_t n = order[i] < counts.size() ? counts[order[i]] : 0;
    // Stopping at the first zero count loses nothing only when the IDs from there on are in
    // ascending order, as order_by_count() leaves them, because parse_map() puts them back that
    // way. ID 0 is written even with a count of 0, as parse_map() wants it listed first.
    if (i > 0 && n == 0) break;
    out += std::to_string(order[i]) + " " + std::to_string(n) + "\n";
  }
  return out;
}

// The first line that is neither blank nor a comment must give the size; after it each such line
// gives one ID. The result holds every ID below that size exactly once, whatever the file left
// out, so that inverse() can index with it.
IdOrder parse_map(std::string_view text, const std::string& name) {
  const auto bad = [&](std::size_t line_no, const std::string& why) {
    return DictionaryError(in_quotes(name) + " is not a context-ID map: line " +
                           std::to_string(line_no) + " " + why + ".");
  };
  std::size_t size = 0;
  bool have_size = false;
  IdOrder order;
  std::vector<bool> listed;
  std::size_t line_no = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (!have_size) {
      // The number is looked for after the 4 characters of "ids "; min() keeps the start within a
      // shorter line, which the comparison below then turns down.
      unsigned long n = 0;
      const auto [p, ec] = std::from_chars(
          line.data() + std::min<std::size_t>(4, line.size()),
          line.data() + line.size(), n);
      if (line.substr(0, 4) != "ids " || ec != std::errc() ||
          p != line.data() + line.size() || n < 1 || n > 65536) {
        throw bad(line_no, "should say \"ids N\" (N from 1 to 65536)");
      }
      size = n;
      have_size = true;
      listed.assign(size, false);
      continue;
    }
    unsigned long id = 0;
    const auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), id);
    // Only the ID is used. "12" and "12 340" both give 12, and the count after the blank is not
    // looked at, while "12x" is refused.
    if (ec != std::errc() || (p != line.data() + line.size() && *p != ' ' && *p != '\t')) {
      throw bad(line_no, "is not an ID");
    }
    if (id >= size) throw bad(line_no, "names ID " + std::to_string(id) + " of only " + std::to_string(size));
    if (listed[id]) throw bad(line_no, "lists ID " + std::to_string(id) + " a second time");
    // ID 0 belongs to BOS and EOS, which MeCab numbers 0 itself, so a map that moved it would give
    // them another context's costs.
    if (order.empty() && id != 0) throw bad(line_no, "should list ID 0 first");
    listed[id] = true;
    order.push_back(static_cast<std::uint16_t>(id));
  }
  if (!have_size) throw bad(line_no, "ends without \"ids N\"");
  for (std::size_t id = 0; id < size; ++id) {
    if (!listed[id]) order.push_back(static_cast<std::uint16_t>(id));
  }
  return order;
}

namespace {

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw DictionaryError("Cannot read " + in_quotes(path_to_utf8(file)) + ".");
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

IdMaps read_maps(const fs::path& dir) {
  IdMaps maps;
  maps.left = parse_map(read_text(dir / kLeftMapFile), path_to_utf8(dir / kLeftMapFile));
  maps.right = parse_map(read_text(dir / kRightMapFile), path_to_utf8(dir / kRightMapFile));
  return maps;
}

// ----------------------------------------------------- reading dictionaries

namespace {

constexpr std::uint32_t kSystemType = 0;   // MECAB_SYS_DIC
constexpr std::uint32_t kUnknownType = 2;  // MECAB_UNK_DIC

// `why` reads on from the file's name and has no full stop, as one is added here. Being noreturn,
// it lets checks go straight on to use what they have just tested.
[[noreturn]] void refuse(const fs::path& file, const std::string& why) {
  throw DictionaryError(in_quotes(path_to_utf8(file)) + " " + why +
                        ". Nothing was written.");
}

// Also serves as the test that a file is there. Links are followed, so a link to a regular file
// passes; a folder or a dangling link counts as missing.
std::uint64_t size_of(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) refuse(file, "is missing");
  const std::uint64_t size = fs::file_size(file, ec);
  if (ec) refuse(file, "cannot be read (" + ec.message() + ")");
  return size;
}

// Reads at given offsets from one open file. Each read seeks first, so calls may come in any
// order, and one that gets fewer than `n` bytes throws instead of handing back a part-filled
// buffer.
class Reader {
 public:
  explicit Reader(const fs::path& file) : file_(file), in_(file, std::ios::binary) {
    if (!in_) refuse(file, "cannot be opened");
  }
  void read(std::uint64_t offset, char* to, std::size_t n) {
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(to, static_cast<std::streamsize>(n));
    if (!in_) refuse(file_, "cannot be read");
  }

 private:
  fs::path file_;
  std::ifstream in_;
};

// A dictionary file checked for renumbering; its parts are streamed, as
// the copy is written a piece at a time.
struct DicFile {
  fs::path path;
  std::uint64_t size = 0;
  DicHeader header;
};

// The checks build on each other: the length before the header is read, the header's size before
// its other fields are believed, and the sections before anything is located by them. Only the
// header is read here; the tokens wait for check_tokens().
DicFile read_dic(const fs::path& file, std::uint32_t type) {
  DicFile d;
  d.path = file;
  d.size = size_of(file);
  if (d.size < kDicHeaderBytes) {
    refuse(file, "is too short to be a MeCab dictionary (" +
                     std::to_string(d.size) + " bytes)");
  }
  std::array<char, kDicHeaderBytes> head{};
  Reader(file).read(0, head.data(), head.size());
  d.header = decode_dic_header(head.data());
  const DicHeader& h = d.header;
  if (h.size != d.size) {
    refuse(file, "does not have the size its header gives (" + std::to_string(h.size) +
                     " bytes, found " + std::to_string(d.size) +
                     "): it is truncated, damaged or not a MeCab dictionary");
  }
  if (h.version != kDicVersion) {
    refuse(file, "is a dictionary of version " + std::to_string(h.version) +
                     "; this tool knows version " + std::to_string(kDicVersion) +
                     " (MeCab 0.996)");
  }
  if (h.type != type) {
    refuse(file, "is a dictionary of type " + std::to_string(h.type) +
                     ", not " + std::to_string(type) +
                     (type == kSystemType ? " (system dictionary)"
                                          : " (unknown-word dictionary)"));
  }
  if (h.parts_bytes() != d.size) refuse(file, "has sections that do not add up to its size");
  // Loops over the tokens step by whole ones, so a remainder would make the last load run past the
  // end of the data.
  if (h.token_bytes % sizeof(DicToken) != 0) {
    refuse(file, "has a token section of part of a token");
  }
  // matrix.bin stores both sizes in 16 bits, where 65536 would turn into 0. With 65535 as the
  // most, each ID also fits a token's 16-bit field.
  if (h.left_size < 1 || h.left_size > 65535 || h.right_size < 1 || h.right_size > 65535) {
    refuse(file, "gives context sizes " + std::to_string(h.left_size) + " x " +
                     std::to_string(h.right_size) + ", beyond what MeCab takes");
  }
  return d;
}

// Calls `each` with pieces of the token section, whole tokens each.
template <typename F>
void for_token_pieces(const DicFile& d, F each) {
  // A multiple of the token size, so no token is split between pieces; read_dic() has made sure
  // that the last, shorter piece is whole too. At 16 bytes a token this is 1 MiB. The buffer is
  // used again for each piece, so `each` may change it but must be done with it on return.
  constexpr std::size_t kPiece = sizeof(DicToken) * 65536;
  std::vector<char> buf(kPiece);
  Reader in(d.path);
  const std::uint64_t bytes = d.header.token_bytes;
  for (std::uint64_t done = 0; done < bytes;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, bytes - done));
    in.read(d.header.tokens_at() + done, buf.data(), n);
    each(buf.data(), n, done);
    done += n;
  }
}

// write_renumbered_dic() indexes its tables with these IDs unchecked, so this must have passed
// first. Left IDs are held against right_size and right IDs against left_size, as in the matrix.
void check_tokens(const DicFile& d) {
  for_token_pieces(d, [&](const char* p, std::size_t n, std::uint64_t at) {
    for (std::size_t i = 0; i < n; i += sizeof(DicToken)) {
      const DicToken t = load_token(p + i);
      if (t.left_id >= d.header.right_size || t.right_id >= d.header.left_size) {
        // `at` and `i` are byte offsets: with 16-byte tokens, a piece at 1048576 and i = 32 make
        // token 65538.
        refuse(d.path, "has a word (token " + std::to_string((at + i) / sizeof(DicToken)) +
                           ") with context IDs " + std::to_string(t.left_id) + "/" +
                           std::to_string(t.right_id) + " outside its " +
                           std::to_string(d.header.right_size) + " left and " +
                           std::to_string(d.header.left_size) + " right IDs");
      }
    }
  });
}

// Only the sizes are kept. A row has `lsize` costs and there are `rsize` rows; the costs are read
// row by row when the copy is written.
struct Matrix {
  fs::path path;
  std::uint16_t lsize = 0, rsize = 0;
};

Matrix read_matrix(const fs::path& file, const DicFile& sys) {
  Matrix m;
  m.path = file;
  const std::uint64_t size = size_of(file);
  if (size < kMatrixHeaderBytes) refuse(file, "is too short to be a MeCab matrix");
  std::array<char, kMatrixHeaderBytes> head{};
  Reader(file).read(0, head.data(), head.size());
  m.lsize = load<std::uint16_t>(head.data());
  m.rsize = load<std::uint16_t>(head.data() + 2);
  // 2ull makes the product 64 bits wide: 65535 x 65535 costs take over 8 GB, more than 32 bits can
  // count.
  const std::uint64_t want = kMatrixHeaderBytes + 2ull * m.lsize * m.rsize;
  if (size != want) {
    refuse(file, "holds " + std::to_string(size) + " bytes, but its " +
                     std::to_string(m.lsize) + " x " + std::to_string(m.rsize) +
                     " costs take " + std::to_string(want));
  }
  if (m.lsize != sys.header.left_size || m.rsize != sys.header.right_size) {
    refuse(file, "is " + std::to_string(m.lsize) + " x " + std::to_string(m.rsize) +
                     ", but " + in_quotes(path_to_utf8(sys.path)) + " needs " +
                     std::to_string(sys.header.left_size) + " x " +
                     std::to_string(sys.header.right_size));
  }
  return m;
}

// Holds paths and headers, not contents. The writers open the files again and rely on what was
// checked, so the source must not change in between.
struct Checked {
  DicFile sys, unk;
  Matrix matrix;
};

// sys.dic comes first because the others are measured against it, and the token passes come last
// because they read whole sections, while the rest needs little more than headers.
Checked check_all(const fs::path& dir) {
  Checked c;
  c.sys = read_dic(dir / "sys.dic", kSystemType);
  c.unk = read_dic(dir / "unk.dic", kUnknownType);
  const DicHeader& sys = c.sys.header;
  const DicHeader& unk = c.unk.header;
  if (unk.left_size != sys.left_size || unk.right_size != sys.right_size) {
    refuse(c.unk.path, "gives context sizes " + std::to_string(unk.left_size) + " x " +
                           std::to_string(unk.right_size) + ", unlike sys.dic's " +
                           std::to_string(sys.left_size) + " x " +
                           std::to_string(sys.right_size));
  }
  c.matrix = read_matrix(dir / "matrix.bin", c.sys);
  // The size is not needed; the call throws when the file is missing.
  size_of(dir / "char.bin");
  size_of(dir / "dicrc");
  check_tokens(c.sys);
  check_tokens(c.unk);
  return c;
}

// The ID files that name the contexts a dictionary source is compiled
// with; their numbers must follow the renumbering.
constexpr std::array<const char*, 2> kIdFiles = {"left-id.def", "right-id.def"};
// Copied as they are: what MeCab loads, and sources that hold no IDs.
constexpr std::array<const char*, 4> kPlainFiles = {"char.bin", "dicrc",
                                                    "pos-id.def", "rewrite.def"};

// Changes only the number at the start of each line and keeps the lines where they are, so the
// result is not sorted by new ID. With new_of {0, 2, 3, 1}, a line "3 X" becomes "1 X".
std::string renumber_id_file(const fs::path& file,
                             const std::vector<std::uint16_t>& new_of) {
  const std::string text = read_text(file);
  std::string out;
  std::size_t line_no = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    const std::string_view line(text.data() + at, nl - at);
    ++line_no;
    unsigned long id = 0;
    const auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), id);
    // A blank line has no number and is refused as well.
    if (ec != std::errc() || id >= new_of.size()) {
      refuse(file, "line " + std::to_string(line_no) +
                       " does not start with an ID of this dictionary");
    }
    out += std::to_string(new_of[id]);
    out.append(p, line.data() + line.size());
    // A last line without a newline stays without one; `at` then passes the end of the text and
    // the loop stops.
    if (nl < text.size()) out += '\n';
    at = nl + 1;
  }
  return out;
}

// Both tables give the new number of each old ID, as inverse() makes them. The sections are
// written in file order, and only the two ID fields of each token change.
void write_renumbered_dic(const DicFile& d, const fs::path& to,
                          const std::vector<std::uint16_t>& left_new,
                          const std::vector<std::uint16_t>& right_new,
                          const Progress& progress, const std::string& what) {
  AtomicFile out(to);
  Reader in(d.path);
  std::vector<char> buf(1 << 20);
  const auto copy = [&](std::uint64_t from, std::uint64_t n) {
    while (n > 0) {
      const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, buf.size()));
      in.read(from, buf.data(), k);
      out.write(std::string_view(buf.data(), k));
      from += k;
      n -= k;
    }
  };
  // The header and the double array as they are: the size stays, and with
  // it the magic number.
  copy(0, d.header.tokens_at());
  for_token_pieces(d, [&](char* p, std::size_t n, std::uint64_t at) {
    for (std::size_t i = 0; i < n; i += sizeof(DicToken)) {
      // The token is copied out and back because the buffer holds plain chars, which need not be
      // aligned for a DicToken. Its other fields go back as they were read.
      DicToken t = load_token(p + i);
      t.left_id = left_new[t.left_id];
      t.right_id = right_new[t.right_id];
      std::memcpy(p + i, &t, sizeof t);
    }
    out.write(std::string_view(p, n));
    if (progress) progress(what, static_cast<double>(at + n) / d.header.token_bytes);
  });
  // The features keep their bytes and their place, so the offsets held in the tokens still point
  // at the same text.
  copy(d.header.features_at(), d.header.feature_bytes);
  out.commit();
}

// Uses the orders themselves, not their inverses: the output is written by new number, so each
// step asks which old row or column belongs there. With left order {0, 3, 1, 2}, new row 1 is old
// row 3, and tokens whose left ID was 3 now say 1, so they meet the same costs.
void write_permuted_matrix(const Matrix& m, const fs::path& to,
                           const IdMaps& maps, const Progress& progress) {
  AtomicFile out(to);
  Reader in(m.path);
  std::array<char, kMatrixHeaderBytes> head{};
  in.read(0, head.data(), head.size());
  out.write(std::string_view(head.data(), head.size()));
  // Row l holds the costs into a node of left ID l from every right ID.
  // New row j is old row left[j], its columns reordered the same way.
  const std::size_t row_bytes = 2u * m.lsize;
  std::vector<char> old_row(row_bytes);
  // Rows are built directly in the output's own buffer, which saves a copy for each row.
  std::string& buf = out.buffer();
  for (std::size_t j = 0; j < m.rsize; ++j) {
    in.read(kMatrixHeaderBytes + static_cast<std::uint64_t>(row_bytes) * maps.left[j],
            old_row.data(),
            row_bytes);
    // Taken afresh for each row, since flush_if_full() may have changed how much the buffer holds.
    const std::size_t at = buf.size();
    buf.resize(at + row_bytes);
    for (std::size_t k = 0; k < m.lsize; ++k) {
      std::memcpy(&buf[at + 2 * k], &old_row[2u * maps.right[k]], 2);
    }
    out.flush_if_full();
    // Reports every 256th row, and the last one too, so that progress ends at exactly 1.
    if (progress && (j % 256 == 0 || j + 1 == m.rsize)) {
      progress("matrix.bin", static_cast<double>(j + 1) / m.rsize);
    }
  }
  out.commit();
}

bool is_renumbered_copy(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / kRenumberedMarker, ec);
}

// For a target named "unidic" this is ".unidic.".
std::string side_prefix(const fs::path& to) {
  std::string prefix = ".";
  prefix += path_to_utf8(to.filename());
  prefix += '.';
  return prefix;
}

const char* kind_name(SideFolder::Kind kind) {
  return kind == SideFolder::Kind::partial ? "partial" : "old";
}

// Whether `name` is one SideFolder makes for `to`: the prefix, a kind, a
// dash and digits, and nothing else.
bool is_side_folder_name(const std::string& name, const fs::path& to) {
  // For "unidic", ".unidic.partial-42" matches, but ".unidic.partial-" and ".unidic.partial-4b" do
  // not. The answer decides what gets deleted, so it has to stay in step with the names
  // SideFolder's constructor builds.
  const std::string prefix = side_prefix(to);
  if (name.rfind(prefix, 0) != 0) return false;
  for (const auto kind : {SideFolder::Kind::partial, SideFolder::Kind::old}) {
    const std::string head = prefix + kind_name(kind) + "-";
    if (name.size() > head.size() && name.rfind(head, 0) == 0 &&
        name.find_first_not_of("0123456789", head.size()) == std::string::npos) {
      return true;
    }
  }
  return false;
}

void refuse_existing(const fs::path& to) {
  std::error_code ec;
  // symlink_status() looks at the link itself, so a dangling link at `to` counts as something
  // there and is refused.
  if (fs::exists(fs::symlink_status(to, ec)) && !is_renumbered_copy(to)) {
    throw OutputError(in_quotes(path_to_utf8(to)) +
                      " exists and is not a renumbered dictionary made by "
                      "sorvika-dic; it is left as it is. Choose a new folder.");
  }
}

}  // namespace

ContextSizes check_dictionary(const fs::path& dir) {
  const Checked c = check_all(dir);
  // One pair is enough, as check_all() has already found unk.dic and the matrix to agree with
  // sys.dic.
  return {c.sys.header.left_size, c.sys.header.right_size};
}

// The folder goes into `to`'s own parent, which must exist, so that moving it into place is a
// rename and not a copy across file systems.
SideFolder::SideFolder(const fs::path& to, Kind kind) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path dir = to.parent_path() /
                   path_from_utf8(side_prefix(to) + kind_name(kind) + "-" +
                                  std::to_string(rd()));
    std::error_code ec;
    // False without an error means that a folder of this name is there already, so another number
    // is tried. A real error would come back for other names too and ends the attempts.
    if (fs::create_directory(dir, ec)) {
      path_ = std::move(dir);
      return;
    }
    if (ec) {
      throw OutputError("Cannot make a folder beside " + in_quotes(path_to_utf8(to)) +
                        ": " + ec.message() + ".");
    }
  }
  throw OutputError("Cannot make a folder beside " + in_quotes(path_to_utf8(to)) +
                    ": every name tried is taken.");
}

SideFolder::~SideFolder() {
  // An empty path means release() was called. Errors in the removal are dropped, as a destructor
  // must not throw.
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<fs::path> remove_leftover_side_folders(const fs::path& to) {
  std::vector<fs::path> removed;
  // A bare name such as "unidic" has an empty parent, which cannot be listed; "." stands for the
  // same folder.
  const fs::path parent = to.parent_path().empty() ? fs::path(".") : to.parent_path();
  const std::string legacy = path_to_utf8(to.filename()) + ".unverified";
  std::error_code ec;
  fs::directory_iterator it(parent, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string name = path_to_utf8(p.filename());
    std::error_code ignored;
    // is_directory() follows links, so links are ruled out first; otherwise a link to a folder
    // elsewhere could pass.
    if (it->is_symlink(ignored) || !it->is_directory(ignored)) continue;
    const bool ours = is_side_folder_name(name, to) ||
                      (name == legacy && fs::is_regular_file(p / kRenumberedMarker, ignored));
    if (!ours) continue;
    fs::remove_all(p, ignored);
    removed.push_back(p);
  }
  return removed;
}

// `made` must be on the same file system as `to`, since it is renamed and not copied. An earlier
// copy is moved aside first.
void move_into_place(const fs::path& made, const fs::path& to) {
  refuse_existing(to);
  std::error_code ec;
  // When the new copy is in place this still owns the replaced one, so the old dictionary is
  // deleted on return and not before.
  std::optional<SideFolder> old;
  if (fs::exists(fs::symlink_status(to, ec))) {
    // An empty folder of a free name, which the rename replaces.
    old.emplace(to, SideFolder::Kind::old);
    fs::rename(to, old->path(), ec);
    if (ec) {
      throw OutputError("Cannot replace " + in_quotes(path_to_utf8(to)) + ": " +
                        ec.message() + ".");
    }
  }
  fs::rename(made, to, ec);
  if (ec) {
    if (old) {
      std::error_code back;
      fs::rename(old->path(), to, back);
      if (!back) old->release();
    }
    throw OutputError("Cannot put the dictionary in " + in_quotes(path_to_utf8(to)) +
                      ": " + ec.message() + ".");
  }
}

namespace {

// Everything checked and read before anything is written.
struct Plan {
  Checked c;
  // The new number of each old ID, for tokens and ID files; the matrix takes the maps as they are.
  std::vector<std::uint16_t> left_new, right_new;
  // File name, then its whole renumbered text, made in advance so that a bad line is found before
  // any output exists.
  std::vector<std::pair<std::string, std::string>> id_files;
};

// Throws on bad input before any output is made. The sizes of the maps are compared with the
// header because, together with check_tokens(), that keeps each later table lookup in range.
Plan plan(const fs::path& from, const IdMaps& maps) {
  Plan p;
  p.c = check_all(from);
  const DicHeader& sys = p.c.sys.header;
  if (maps.left.size() != sys.right_size || maps.right.size() != sys.left_size) {
    refuse(p.c.sys.path, "has " + std::to_string(sys.right_size) + " left and " +
                             std::to_string(sys.left_size) +
                             " right context IDs, but the maps are for " +
                             std::to_string(maps.left.size()) + " and " +
                             std::to_string(maps.right.size()));
  }
  p.left_new = inverse(maps.left);
  p.right_new = inverse(maps.right);
  for (std::size_t i = 0; i < kIdFiles.size(); ++i) {
    const fs::path f = from / kIdFiles[i];
    std::error_code ec;
    // The ID files are optional: one that is not there is left out of the copy.
    if (fs::is_regular_file(f, ec)) {
      p.id_files.emplace_back(kIdFiles[i],
                              renumber_id_file(f, i == 0 ? p.left_new : p.right_new));
    }
  }
  return p;
}

void write_plan(const Plan& p, const fs::path& from, const fs::path& made,
                const IdMaps& maps, const Progress& progress) {
  write_renumbered_dic(p.c.sys, made / "sys.dic", p.left_new, p.right_new,
                       progress, "sys.dic");
  write_renumbered_dic(p.c.unk, made / "unk.dic", p.left_new, p.right_new,
                       progress, "unk.dic");
  write_permuted_matrix(p.c.matrix, made / "matrix.bin", maps, progress);
  std::error_code ec;
  for (const char* name : kPlainFiles) {
    const fs::path f = from / name;
    if (!fs::is_regular_file(f, ec)) continue;  // follows links, as dicrc is one
    AtomicFile out(made / name);
    out.write(read_text(f));
    out.commit();
  }
  for (const auto& [name, text] : p.id_files) {
    AtomicFile out(made / name);
    out.write(text);
    out.commit();
  }
  // The marker goes in last, so a folder that holds it has had the other files written.
  // refuse_existing() takes it as proof that a folder may be replaced.
  AtomicFile out(made / kRenumberedMarker);
  out.write("Renumbered by sorvika-dic from " + path_to_utf8(fs::absolute(from)) +
            "\nleft IDs " + std::to_string(maps.left.size()) + ", right IDs " +
            std::to_string(maps.right.size()) + "\n");
  out.commit();
}

}  // namespace

void write_renumbered(const fs::path& from, const fs::path& made,
                      const IdMaps& maps, const Progress& progress) {
  // plan() has finished before write_plan() starts, so a source that fails the checks leaves
  // `made` untouched.
  write_plan(plan(from, maps), from, made, maps, progress);
}

void renumber_dictionary(const fs::path& from, const fs::path& to,
                         const IdMaps& maps, const Progress& progress,
                         const std::function<void()>& on_wait) {
  // Checking needs no lock, so bad input or a target that may not be replaced is reported without
  // waiting for another process.
  const Plan p = plan(from, maps);
  refuse_existing(to);
  FolderLock lock(to, on_wait);
  refuse_existing(to);  // again: another may have put something there meanwhile
  // Declared after the lock and so destroyed before it: if something throws, the unfinished folder
  // is removed while the lock is still held.
  SideFolder partial(to, SideFolder::Kind::partial);
  write_plan(p, from, partial.path(), maps, progress);
  move_into_place(partial.path(), to);
  partial.release();
}

}  // namespace sorvika
