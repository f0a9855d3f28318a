// The strict and the lenient reader given any bytes as a file's contents.
// Strict reading (a TextSource in small blocks) returns the bytes
// unchanged but for a byte-order mark or throws EncodingError at the first
// invalid byte; the preview is valid UTF-8, one trimmed line per
// "\r\n", as many lines as the reading convention counts. Read in each
// other encoding, the bytes decode to valid UTF-8 or fail at an offset
// inside them, strictly and leniently alike up to that offset, whether
// decoded whole or fed in small parts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "read/encoding_guess.h"
#include "errors.h"
#include "read/text_decoding.h"
#include "read/text_reader.h"
#include "read/text_source.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// In TMPDIR, which scripts/fuzz points at its scratch folder.
const std::filesystem::path& scratch_file() {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("sorvika-fuzz-" + std::to_string(::getpid()) + ".txt");
  return file;
}

// The whole text read in blocks of a few bytes, as the run reads it.
std::string read_text(sorvika::Encoding encoding, std::size_t block_bytes) {
  sorvika::TextSource source(scratch_file(), encoding, block_bytes);
  std::string text;
  while (auto block = source.next()) text += block->text;
  return text;
}

void write_file(std::string_view bytes) {
  std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(out.good());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  write_file(bytes);

  const std::size_t bad = sorvika::find_invalid_utf8(bytes);
  try {
    const std::string text = read_text(sorvika::Encoding::utf8, 1 + size % 7);
    check(bad == std::string_view::npos && text == sorvika::without_bom(bytes));
  } catch (const sorvika::EncodingError& e) {
    check(bad != std::string_view::npos && e.byte_offset() == bad);
    check(e.line() >= 1 && e.line() <= bad + 1);
  }

  static constexpr sorvika::Encoding kOthers[] = {
      sorvika::Encoding::cp932,   sorvika::Encoding::euc_jp,
      sorvika::Encoding::iso2022_jp, sorvika::Encoding::utf16le,
      sorvika::Encoding::utf16be, sorvika::Encoding::utf32le,
      sorvika::Encoding::utf32be};
  // Reading the file costs more than decoding: one encoding per input.
  const sorvika::Encoding read_in = kOthers[size % std::size(kOthers)];
  for (const sorvika::Encoding encoding : kOthers) {
    const sorvika::Decoded strict = sorvika::decode_text(bytes, encoding);
    check(sorvika::find_invalid_utf8(strict.text) == std::string_view::npos);
    check(strict.bad == std::string::npos || strict.bad < size);
    const sorvika::Decoded lenient = sorvika::decode_text(bytes, encoding, true);
    check(sorvika::find_invalid_utf8(lenient.text) == std::string_view::npos);
    check(lenient.bad == strict.bad);
    check(lenient.text.starts_with(strict.text));
    check(strict.bad != std::string::npos || lenient.text == strict.text);
    for (const bool lenient_parts : {false, true}) {
      sorvika::TextDecoder decoder(encoding, lenient_parts);
      std::string text;
      const std::size_t part = 1 + size % 5;
      bool going = true;
      for (std::size_t i = 0; going && i < size; i += part) {
        going = decoder.decode(bytes.substr(i, part), text);
      }
      if (going) decoder.finish(text);
      check(text == (lenient_parts ? lenient : strict).text);
      check(decoder.bad() == strict.bad);
    }
    if (encoding != read_in) continue;
    try {
      check(read_text(encoding, 1 + size % 7) ==
                sorvika::without_bom(strict.text) &&
            strict.bad == std::string::npos);
    } catch (const sorvika::EncodingError& e) {
      check(e.byte_offset() == strict.bad);
      check(e.line() >= 1 && e.line() <= strict.bad + 1);
    }
  }

  const std::string fixed = sorvika::replace_invalid_utf8(bytes);
  check(sorvika::find_invalid_utf8(fixed) == std::string_view::npos);
  check((bad == std::string_view::npos) == (fixed == bytes));

  const std::string preview = sorvika::read_preview(scratch_file()).text;
  check(sorvika::find_invalid_utf8(preview) == std::string_view::npos);
  // A file in an encoding that can be named is shown decoded.
  const auto named = sorvika::likely_encoding(bytes);
  const std::string shown =
      named ? sorvika::decode_text(bytes, *named, true).text : fixed;
  std::size_t lines = 0;
  sorvika::for_each_line(shown, [&](std::string_view) { ++lines; });
  std::size_t shown_lines = 0;
  std::size_t start = 0;
  while (start < preview.size()) {
    const std::size_t end = preview.find("\r\n", start);
    check(end != std::string::npos);
    const std::string_view line(preview.data() + start, end - start);
    check(line.find_first_of("\r\n") == std::string_view::npos);
    check(sorvika::trim_line(line) == line);
    ++shown_lines;
    start = end + 2;
  }
  check(shown_lines == lines);
  return 0;
}
