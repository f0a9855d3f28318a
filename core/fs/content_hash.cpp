/*
 * Computes a 64-bit digest of bytes that arrive in pieces. update() mixes each full 32-byte stripe
 * into four lanes and keeps the rest in pending_; digest() folds the lanes, the total length and
 * that rest into one number without altering them, so more bytes may follow. hash_file() feeds a
 * file through in pieces of up to 1 MiB, and hash_hex() spells the number out.
 */
#include "fs/content_hash.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "errors.h"
#include "fs/paths.h"

namespace sorvika {

namespace {

// The starting lanes in the header spell out the first two of these again, so a change must be
// made in both places.
constexpr std::uint64_t kP1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kP2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kP3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kP4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t kP5 = 0x27D4EB2F165667C5ull;

constexpr std::uint64_t rotl(std::uint64_t x, int r) {
  return (x << r) | (x >> (64 - r));
}

// Little-endian reads, so that the digest is the same on every machine.
std::uint64_t read64(const char* p) {
  std::uint64_t v = 0;
  // Without the cast, a byte of 0x80 or more could be sign-extended and overwrite the bytes
  // already gathered above it.
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
std::uint32_t read32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

std::uint64_t round(std::uint64_t acc, std::uint64_t input) {
  acc += input * kP2;
  acc = rotl(acc, 31);
  return acc * kP1;
}

std::uint64_t merge(std::uint64_t acc, std::uint64_t lane) {
  acc ^= round(0, lane);
  return acc * kP1 + kP4;
}

void stripe(std::array<std::uint64_t, 4>& lanes, const char* p) {
  for (int i = 0; i < 4; ++i) lanes[i] = round(lanes[i], read64(p + 8 * i));
}

}  // namespace

// Pieces of 40 and then 30 bytes: the first gives one stripe and leaves 8 bytes pending; the
// second spends 24 to complete that stripe and leaves 6.
void ContentHash::update(std::string_view bytes) {
  total_ += bytes.size();
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  if (pending_size_ > 0) {
    const std::size_t take = std::min(n, pending_.size() - pending_size_);
    std::memcpy(pending_.data() + pending_size_, p, take);
    pending_size_ += take;
    p += take;
    n -= take;
    // Returning here keeps the copy at the end from overwriting the pending bytes.
    if (pending_size_ < pending_.size()) return;
    stripe(lanes_, pending_.data());
    pending_size_ = 0;
  }
  for (; n >= 32; p += 32, n -= 32) stripe(lanes_, p);
  std::memcpy(pending_.data(), p, n);
  pending_size_ = n;
}

std::uint64_t ContentHash::digest() const {
  std::uint64_t h;
  // Below 32 bytes no stripe was mixed in, so the lanes hold nothing of the input.
  if (total_ >= 32) {
    h = rotl(lanes_[0], 1) + rotl(lanes_[1], 7) + rotl(lanes_[2], 12) +
        rotl(lanes_[3], 18);
    for (const std::uint64_t lane : lanes_) h = merge(h, lane);
  } else {
    h = kP5;  // the seed, 0, plus kP5
  }
  h += total_;
  const char* p = pending_.data();
  std::size_t n = pending_size_;
  // A rest of 15 bytes goes in as one group of 8, one of 4 and three single bytes.
  for (; n >= 8; p += 8, n -= 8) {
    h ^= round(0, read64(p));
    h = rotl(h, 27) * kP1 + kP4;
  }
  if (n >= 4) {
    h ^= static_cast<std::uint64_t>(read32(p)) * kP1;
    h = rotl(h, 23) * kP2 + kP3;
    p += 4;
    n -= 4;
  }
  for (; n > 0; ++p, --n) {
    h ^= static_cast<unsigned char>(*p) * kP5;
    h = rotl(h, 11) * kP1;
  }
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

std::uint64_t hash_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw InputError("Cannot read " + in_quotes(path_to_utf8(file)) + ".");
  ContentHash hash;
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    hash.update(std::string_view(buf.data(), static_cast<std::size_t>(in.gcount())));
  }
  // Reaching the end also sets the fail bit, so only bad() tells a read error from a normal
  // finish.
  if (in.bad()) throw InputError("Cannot read " + in_quotes(path_to_utf8(file)) + ".");
  return hash.digest();
}

std::string hash_hex(std::uint64_t hash) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) s[static_cast<std::size_t>(i)] = kDigits[hash & 15];
  return s;
}

}  // namespace sorvika
