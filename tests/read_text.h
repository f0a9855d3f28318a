// A whole file's text as the run reads it: every block of a TextSource
// put together (a byte-order mark at the very start left out).
#pragma once

#include <filesystem>
#include <string>

#include "read/text_source.h"

namespace test {

inline std::string read_text(const std::filesystem::path& file,
                             sorvika::Encoding encoding = sorvika::Encoding::utf8,
                             std::size_t block_bytes = sorvika::kBlockBytes) {
  sorvika::TextSource source(file, encoding, block_bytes);
  std::string text;
  while (auto block = source.next()) text += block->text;
  return text;
}

}  // namespace test
