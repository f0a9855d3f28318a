// A picture as PNG bytes: 8-bit RGB, deflated by zlib, written here so
// that every build can save one (the Windows build's toolkit has no PNG
// library).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvika {

// The PNG file of a `width` × `height` picture whose pixels are `rgb`,
// three bytes each, row after row from the top.
std::string png_bytes(std::uint32_t width, std::uint32_t height, std::string_view rgb);

}  // namespace sorvika
