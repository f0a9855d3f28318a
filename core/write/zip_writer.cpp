#include "write/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <stdexcept>

#include <string>

namespace sorvika {

namespace {

// A fixed time stamp (1980-01-01 00:00): the same text gives the same bytes.
constexpr std::uint16_t kDosTime = 0;
// The month sits above the five day bits and the year counts from 1980 above those: (1 << 5) | 1 =
// 33 is month 1, day 1, year 0.
constexpr std::uint16_t kDosDate = (1 << 5) | 1;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kHasDescriptor = 1 << 3;
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
constexpr std::size_t kChunk = 1 << 16;

// Writes byte by byte, so the result is little-endian on any machine: 0x04034b50 through le32
// comes out as 50 4B 03 04.
void le16(std::string& out, std::uint64_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void le32(std::string& out, std::uint64_t v) {
  le16(out, v & 0xFFFF);
  le16(out, (v >> 16) & 0xFFFF);
}
void le64(std::string& out, std::uint64_t v) {
  le32(out, v & kMax32);
  le32(out, v >> 32);
}

// A compressor per thread, reset for each piece: setting one up costs
// more than a small piece's deflating.
class PieceStream {
 public:
  PieceStream() {
    // Negative window bits ask zlib for raw deflate without its own header and trailer, which a
    // zip entry must not contain.
    if (deflateInit2(&stream_, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
      throw std::bad_alloc();
    }
  }
  ~PieceStream() { deflateEnd(&stream_); }
  PieceStream(const PieceStream&) = delete;
  PieceStream& operator=(const PieceStream&) = delete;
  z_stream& get() {
    // The reset drops the previous piece's history and dictionary; without it a piece could refer
    // back to text of another entry.
    deflateReset(&stream_);
    return stream_;
  }

 private:
  z_stream stream_{};
};

}  // namespace

DeflatedPiece deflate_piece(std::string_view before, std::string_view data) {
#ifdef _WIN32
  // mingw-w64 may run a thread_local's destructor after the thread's
  // storage is gone, which crashed workers as they ended: a stream per
  // piece there (a piece is a megabyte; its set-up is small beside it).
  PieceStream streams;
#else
  thread_local PieceStream streams;
#endif
  z_stream& stream = streams.get();
  if (before.size() > kDeflateWindow) before.remove_prefix(before.size() - kDeflateWindow);
  if (!before.empty()) {
    deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(before.data()),
                         static_cast<uInt>(before.size()));
  }
  DeflatedPiece piece;
  piece.size = data.size();
  piece.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  // Highly repetitive text: deflate's bound is far more than it makes.
  piece.bytes.resize(data.size() / 4 + 1024);
  std::size_t made = 0;
  while (!data.empty()) {
    const std::size_t part = std::min<std::size_t>(data.size(), 1u << 30);
    piece.crc = static_cast<std::uint32_t>(
        crc32(piece.crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(part)));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(part);
    data.remove_prefix(part);
    const int flush = data.empty() ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    for (;;) {
      if (piece.bytes.size() - made < 64) piece.bytes.resize(2 * piece.bytes.size());
      stream.next_out = reinterpret_cast<Bytef*>(piece.bytes.data() + made);
      stream.avail_out = static_cast<uInt>(std::min<std::size_t>(piece.bytes.size() - made, 1u << 30));
      const uInt room = stream.avail_out;
      const int result = deflate(&stream, flush);
      made += room - stream.avail_out;
      if (result != Z_OK && result != Z_BUF_ERROR) {
        throw std::logic_error("deflate: " + std::to_string(result));
      }
      // All taken, and (when flushing) all given out: deflate left room.
      if (stream.avail_in == 0 && stream.avail_out != 0) break;
    }
  }
  if (made == 0) {
    // Nothing at all still joins: an empty stored block.
    piece.bytes.assign("\x00\x00\x00\xFF\xFF", 5);
    made = 5;
  }
  piece.bytes.resize(made);
  return piece;
}

ZipWriter::ZipWriter(AtomicFile& file) : file_(file) {}

void ZipWriter::put(std::string_view bytes) {
  file_.write(bytes);
  position_ += bytes.size();
}

void ZipWriter::begin(std::string_view name) {
  if (open_) end();
  Entry entry;
  entry.name = std::string(name);
  // Taken before the header is written, as the directory must point at the header's first byte.
  entry.offset = position_;
  std::string header;
  le32(header, 0x04034b50);
  le16(header, 20);  // version needed: deflate
  le16(header, kHasDescriptor);
  le16(header, kDeflated);
  le16(header, kDosTime);
  le16(header, kDosDate);
  le32(header, 0);  // CRC and sizes: in the descriptor
  le32(header, 0);
  le32(header, 0);
  le16(header, name.size());
  le16(header, 0);
  header += name;
  put(header);
  entries_.push_back(std::move(entry));
  crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  size_ = 0;
  compressed_ = 0;
  open_ = true;
}

void ZipWriter::write_deflated(const DeflatedPiece& piece) {
  put(piece.bytes);
  compressed_ += piece.bytes.size();
  // Combining needs the uncompressed length of the piece being appended, and gives the CRC of the
  // whole without reading the text again.
  crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, piece.crc, static_cast<z_off_t>(piece.size)));
  size_ += piece.size;
}

void ZipWriter::end() {
  // Makes a repeated call harmless, which begin and finish rely on.
  if (!open_) return;
  // The stream's end: an empty final block of fixed codes.
  put(std::string_view("\x03\x00", 2));
  compressed_ += 2;
  Entry& entry = entries_.back();
  entry.crc = crc_;
  entry.size = size_;
  entry.compressed = compressed_;
  std::string descriptor;
  le32(descriptor, 0x08074b50);
  le32(descriptor, entry.crc);
  le32(descriptor, entry.compressed);
  le32(descriptor, entry.size);
  put(descriptor);
  open_ = false;
}

void ZipWriter::finish() {
  end();
  const std::uint64_t directory_start = position_;
  std::string directory;
  for (const Entry& entry : entries_) {
    // 0xFFFFFFFF itself counts as far, because that value in the 32-bit field means that the real
    // offset is in the extra field: 2 + 2 + 8 = 12 bytes.
    const bool far = entry.offset >= kMax32;
    le32(directory, 0x02014b50);
    le16(directory, far ? 45 : 20);  // made by: MS-DOS, as the version
    le16(directory, far ? 45 : 20);
    le16(directory, kHasDescriptor);
    le16(directory, kDeflated);
    le16(directory, kDosTime);
    le16(directory, kDosDate);
    le32(directory, entry.crc);
    le32(directory, entry.compressed);
    le32(directory, entry.size);
    le16(directory, entry.name.size());
    le16(directory, far ? 12 : 0);  // extra: ZIP64 offset
    le16(directory, 0);  // comment
    le16(directory, 0);  // disk
    le16(directory, 0);  // internal attributes
    le32(directory, 0);  // external attributes
    le32(directory, far ? kMax32 : entry.offset);
    directory += entry.name;
    if (far) {
      le16(directory, 0x0001);
      le16(directory, 8);
      le64(directory, entry.offset);
    }
    // Written out in chunks, so the directory's size is later measured from position_, not from
    // this string.
    if (directory.size() >= kChunk) {
      put(directory);
      directory.clear();
    }
  }
  put(directory);
  const std::uint64_t directory_size = position_ - directory_start;
  std::string end_records;
  // Entries lie before the directory, so a far offset implies a far directory_start and needs no
  // test of its own.
  const bool zip64 = directory_start >= kMax32 || entries_.size() >= 0xFFFF;
  if (zip64) {
    const std::uint64_t record_start = position_;
    le32(end_records, 0x06064b50);
    // The record's length after this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    le64(end_records, 44);
    le16(end_records, 45);
    le16(end_records, 45);
    le32(end_records, 0);
    le32(end_records, 0);
    le64(end_records, entries_.size());
    le64(end_records, entries_.size());
    le64(end_records, directory_size);
    le64(end_records, directory_start);
    le32(end_records, 0x07064b50);  // the locator
    le32(end_records, 0);
    le64(end_records, record_start);
    le32(end_records, 1);
  }
  // Filled with ones, the count, size and start fields send a reader to the ZIP64 record.
  const std::uint64_t count = zip64 ? 0xFFFF : entries_.size();
  le32(end_records, 0x06054b50);
  le16(end_records, 0);
  le16(end_records, 0);
  le16(end_records, count);
  le16(end_records, count);
  le32(end_records, zip64 ? kMax32 : directory_size);
  le32(end_records, zip64 ? kMax32 : directory_start);
  le16(end_records, 0);
  put(end_records);
}

}  // namespace sorvika
