#include "write/png_image.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace sorvika {

namespace {

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// A chunk: its length, its type and data, and the CRC of those.
void put_chunk(std::string& out, const char* type, std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.append(type, 4);
  out.append(data);
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  put_u32(out, static_cast<std::uint32_t>(crc32(0L, bytes, static_cast<uInt>(out.size() - start))));
}

}  // namespace

std::string png_bytes(std::uint32_t width, std::uint32_t height, std::string_view rgb) {
  if (rgb.size() != std::size_t{width} * height * 3) {
    throw std::invalid_argument("png_bytes: the pixels do not fill the picture");
  }
  // Each row starts with its filter type, 0: the bytes as they are.
  std::string rows;
  rows.reserve(rgb.size() + height);
  for (std::uint32_t y = 0; y < height; ++y) {
    rows += '\0';
    rows.append(rgb.substr(std::size_t{y} * width * 3, std::size_t{width} * 3));
  }
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<Bytef> packed(size);
  if (compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(rows.data()),
                static_cast<uLong>(rows.size()), Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("png_bytes: zlib could not deflate the picture");
  }
  std::string out = "\x89PNG\r\n\x1A\n";
  std::string header;
  put_u32(header, width);
  put_u32(header, height);
  header += '\x08';  // 8 bits a sample
  header += '\x02';  // RGB
  header.append(3, '\0');  // deflate, adaptive filters, no interlace
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", std::string_view(reinterpret_cast<const char*>(packed.data()), size));
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace sorvika
