// A 64-bit hash of a file's bytes, to tell a damaged copy from a whole one
// (the XXH64 algorithm: fast, and any change of a byte changes it). Not a
// defence against someone who means to forge a file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace sorvika {

class ContentHash {
 public:
  // Bytes may come in pieces of any size: the digest is that of them all.
  void update(std::string_view bytes);
  std::uint64_t digest() const;

 private:
  std::array<std::uint64_t, 4> lanes_{0x9E3779B185EBCA87ull + 0xC2B2AE3D27D4EB4Full,
                                      0xC2B2AE3D27D4EB4Full, 0,
                                      0 - 0x9E3779B185EBCA87ull};
  std::array<char, 32> pending_{};  // bytes short of a 32-byte stripe
  std::size_t pending_size_ = 0;
  std::uint64_t total_ = 0;
};

// The hash of a whole file. Throws InputError naming the file.
std::uint64_t hash_file(const std::filesystem::path& file);

// Sixteen lower-case hex digits.
std::string hash_hex(std::uint64_t hash);

}  // namespace sorvika
