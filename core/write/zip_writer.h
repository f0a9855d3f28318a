// A zip archive written front to back into an AtomicFile, each entry
// deflated as it comes: no entry is ever held whole, so a part of any size
// costs a fixed buffer. An entry is a run of pieces, each deflated on its
// own (deflate_piece, here or on other threads) and joined here in order.
// Sizes and CRC-32 follow each entry in a data descriptor; past 4 GiB of
// archive the central directory takes the ZIP64 records. An entry itself
// must stay under 4 GiB uncompressed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fs/atomic_file.h"

namespace sorvika {

// One piece of an entry, deflated on its own: the 32 KB before it primes
// the compressor, and it ends on a byte boundary without ending the
// stream, so that pieces joined in order are the entry's one stream.
struct DeflatedPiece {
  std::string bytes;
  std::uint32_t crc = 0;  // of the piece's own bytes
  std::uint64_t size = 0;
};

// What deflate may refer back to: the most of `before` a piece uses.
inline constexpr std::size_t kDeflateWindow = 1 << 15;

// Deflates `data`, the piece that follows `before` in its entry. Safe on
// any thread; throws std::bad_alloc.
DeflatedPiece deflate_piece(std::string_view before, std::string_view data);

class ZipWriter {
 public:
  // The most an entry may hold uncompressed without ZIP64 sizes.
  static constexpr std::uint64_t kMaxEntryBytes = 0xFFFFFFFEu;

  explicit ZipWriter(AtomicFile& file);
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts entry `name` (ASCII), ending any entry still open.
  void begin(std::string_view name);
  // `bytes` as the entry's next piece, deflated here.
  void write(std::string_view bytes) { write_deflated(deflate_piece({}, bytes)); }
  // The entry's next piece, deflated elsewhere.
  void write_deflated(const DeflatedPiece& piece);
  void end();
  // An entry at once.
  void add(std::string_view name, std::string_view bytes) {
    begin(name);
    write(bytes);
    end();
  }
  // Ends the last entry and writes the central directory; the AtomicFile
  // is then ready for commit().
  void finish();

 private:
  struct Entry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
  };
  void put(std::string_view bytes);

  AtomicFile& file_;
  std::vector<Entry> entries_;
  std::uint64_t position_ = 0;
  bool open_ = false;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t compressed_ = 0;
};

}  // namespace sorvika
