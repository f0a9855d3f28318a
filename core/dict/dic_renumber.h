// Renumbering a compiled MeCab dictionary's context IDs by how often they
// are used, so that the connection costs MeCab looks up most sit together
// at the start of matrix.bin instead of all over its 481 MB (UniDic). Only
// the numbers change: every cost between two words stays the same, and the
// words keep their order in sys.dic, so analyses are byte for byte the same.
//
// Layouts, as MeCab 0.996 reads them (dictionary.cpp, connector.cpp):
// - sys.dic / unk.dic: ten uint32 (magic = file size ^ 0xef718f77, version
//   102, type, lexsize, lsize, rsize, dsize, tsize, fsize, a zero), a
//   32-byte charset, then dsize bytes of double array, tsize bytes of
//   16-byte tokens {uint16 lcAttr, rcAttr, posid; int16 wcost; uint32
//   feature, compound}, fsize bytes of features; nothing after.
// - matrix.bin: uint16 lsize, uint16 rsize, then lsize * rsize int16
//   costs; the cost from a node with right ID r to the next node with left
//   ID l is at r + lsize * l. So rcAttr < lsize and lcAttr < rsize, and a
//   dictionary's lsize/rsize equal its matrix's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tag/line_tagger.h"
#include "tag/mecab_files.h"
#include "tag/mecab_model.h"

namespace MeCab {
class Tagger;
class Lattice;
}  // namespace MeCab

namespace sorvika {

// An order of one kind of context ID: the old ID of each new number.
using IdOrder = std::vector<std::uint16_t>;

// The two orders a dictionary is renumbered with. `left` orders the left
// context IDs (lcAttr, those of left-id.def; as many as the header's
// rsize), `right` the right ones (rcAttr; as many as lsize).
struct IdMaps {
  IdOrder left;
  IdOrder right;
};

// How many of MeCab's connection-cost lookups each context ID takes part
// in: the left ID picks the matrix row, the right ID the column.
struct ContextCounts {
  std::vector<std::uint64_t> left;   // by lcAttr
  std::vector<std::uint64_t> right;  // by rcAttr
};

// Counts the cost lookups of every node MeCab puts in the lattice of each
// line, not only those on the best path: each of them is looked up with
// every neighbour. A node among many neighbours weighs more than one
// alone, as it does in MeCab's time.
class ContextCounter {
 public:
  explicit ContextCounter(const MecabModel& model);
  ~ContextCounter();
  ContextCounter(const ContextCounter&) = delete;
  ContextCounter& operator=(const ContextCounter&) = delete;

  // Throws AnalysisError when MeCab fails on the line.
  void add_line(std::string_view line);
  const ContextCounts& counts() const { return counts_; }

 private:
  struct TaggerDeleter {
    void operator()(MeCab::Tagger* t) const;
  };
  struct LatticeDeleter {
    void operator()(MeCab::Lattice* l) const;
  };
  std::unique_ptr<MeCab::Tagger, TaggerDeleter> tagger_;
  std::unique_ptr<MeCab::Lattice, LatticeDeleter> lattice_;
  PieceCutter cutter_;
  ContextCounts counts_;
};

// ID 0 (BOS/EOS, and MeCab's padding tokens) stays 0; then the IDs seen,
// most counted first (ties by old ID); then the unseen ones in their old
// order.
IdOrder order_by_count(const std::vector<std::uint64_t>& counts);

// new number of each old ID.
std::vector<std::uint16_t> inverse(const IdOrder& order);

// A map file: comment lines ("#"), "ids N", then the old IDs in their new
// order, one a line. IDs left out follow in their old order, so the file
// lists only the IDs that were seen.
std::string format_map(const IdOrder& order,
                       const std::vector<std::uint64_t>& counts,
                       std::string_view comment);
// Throws DictionaryError naming `name` when the text is not such a map.
IdOrder parse_map(std::string_view text, const std::string& name);

// The maps in `dir` (left-ids.txt, right-ids.txt).
inline constexpr const char* kLeftMapFile = "left-ids.txt";
inline constexpr const char* kRightMapFile = "right-ids.txt";
IdMaps read_maps(const std::filesystem::path& dir);

// The sizes of a compiled dictionary: lsize (right IDs) and rsize (left IDs).
struct ContextSizes {
  std::uint32_t lsize = 0;
  std::uint32_t rsize = 0;
};

// Checks the compiled dictionary in `dir` (sys.dic, unk.dic, matrix.bin,
// char.bin, dicrc) as renumber_dictionary() would, without writing.
// Throws DictionaryError naming the file and what is wrong with it.
ContextSizes check_dictionary(const std::filesystem::path& dir);

// Progress for a person: what is being done, and how far (0..1).
using Progress = std::function<void(std::string_view what, double done)>;

// Writes a renumbered copy of the dictionary in `from` to `to`: tokens of
// sys.dic and unk.dic with their IDs renumbered, matrix.bin permuted to
// match, char.bin and dicrc (past links) copied, left-id.def and
// right-id.def renumbered when there. Everything is checked before
// anything is written; the copy is made in a folder beside `to` and
// renamed into place when whole, holding `to`'s FolderLock throughout
// (`on_wait` is called when another process holds it). An existing `to`
// is replaced only when it is itself a renumbered copy
// (kRenumberedMarker), else refused. Throws DictionaryError (input) or
// OutputError (writing).
void renumber_dictionary(const std::filesystem::path& from,
                         const std::filesystem::path& to, const IdMaps& maps,
                         const Progress& progress = {},
                         const std::function<void()>& on_wait = {});

// The same into `made`, an empty folder that exists: what
// renumber_dictionary() does between taking the lock and moving the copy
// into place, for a caller that checks the copy before it is placed.
void write_renumbered(const std::filesystem::path& from,
                      const std::filesystem::path& made, const IdMaps& maps,
                      const Progress& progress = {});

// kRenumberedMarker (tag/mecab_files.h) is written into every renumbered
// copy: where it came from, and its maps.

// A folder made beside a dictionary folder `to` (".NAME.partial-N" for a
// copy being written, ".NAME.old-N" for the one it replaces), and removed
// with all it holds unless release()d. These are the only folders made
// beside `to`, and remove_leftover_side_folders() takes away no others.
class SideFolder {
 public:
  enum class Kind { partial, old };
  // Makes the folder. Throws OutputError.
  SideFolder(const std::filesystem::path& to, Kind kind);
  ~SideFolder();
  SideFolder(const SideFolder&) = delete;
  SideFolder& operator=(const SideFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Keeps the folder (it was renamed into place, or put back).
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// Removes the side folders of `to` that a run which ended part-way (killed,
// or the machine stopped) left behind: a whole dictionary's worth of space
// each. Only for the holder of `to`'s FolderLock, as every run that makes
// them holds it: then none of them is in use. Only folders of exactly
// the names SideFolder makes, and the "NAME.unverified" folder that earlier
// versions made, when it holds kRenumberedMarker; links are not followed.
// Returns what it removed.
std::vector<std::filesystem::path> remove_leftover_side_folders(
    const std::filesystem::path& to);

// Puts `made` (a finished folder) at `to`, replacing an earlier renumbered
// copy there; refuses any other existing `to`. For the holder of `to`'s
// FolderLock. Throws OutputError.
void move_into_place(const std::filesystem::path& made,
                     const std::filesystem::path& to);

}  // namespace sorvika
