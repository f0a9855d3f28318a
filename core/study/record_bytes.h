// Numbers and texts as the scratch records of matches hold them: a number
// in 7-bit groups, lowest first, the top bit saying another follows; a
// text as its length, then its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvika {

inline void put_number(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

inline void put_text(std::string& out, std::string_view text) {
  put_number(out, text.size());
  out.append(text);
}

// Reads what put_* wrote; records are always whole, as this process wrote
// them.
class RecordReader {
 public:
  explicit RecordReader(std::string_view body) : body_(body) {}
  std::uint64_t number() {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(body_.at(at_++));
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
  }
  std::size_t size() { return static_cast<std::size_t>(number()); }
  std::string_view view() {
    const std::size_t n = size();
    const std::string_view text = body_.substr(at_, n);
    at_ += n;
    return text;
  }
  void text(std::string& out) { out.assign(view()); }
  unsigned char byte() { return static_cast<unsigned char>(body_.at(at_++)); }

 private:
  std::string_view body_;
  std::size_t at_ = 0;
};

}  // namespace sorvika
