// The line tagger on the tiny test dictionary, given the lines of any
// UTF-8 text as the run hands them over (split and trimmed), in every mode
// and with small pieces so that long lines are cut. A result keeps its
// shape: valid UTF-8, no line end inside, and a segmentation result ends
// with exactly one line feed. Its words are the line's text: joined, they
// give back the trimmed line without its spaces, and tagging follows each
// of them, in order, with its fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors.h"
#include "tag/line_tagger.h"
#include "read/text_reader.h"
#include "fuzz_support.h"

namespace {

using fuzz::check;
using fuzz::kPieceSizes;
using fuzz::tagger_for;

bool starts_character(std::string_view line, std::size_t at) {
  return (static_cast<unsigned char>(line[at]) & 0xC0) != 0x80;
}

// A piece over the bound is a single character (longer than the bound).
void check_piece(std::string_view line, std::size_t start, std::size_t end,
                 std::size_t bound) {
  if (end - start <= bound) return;
  for (std::size_t i = start + 1; i < end; ++i) {
    check(!starts_character(line, i));
  }
}

// Cuts go forward, on character boundaries, and leave pieces within the
// bound, long same-class runs cut or not.
void check_cuts(std::string_view line, std::size_t bound,
                std::size_t run_chars) {
  std::size_t start = 0;
  for (const std::size_t cut :
       sorvika::PieceCutter(bound, run_chars, fuzz::tiny_model().char_classes()).cuts(line)) {
    check(cut > start && cut < line.size() && starts_character(line, cut));
    check_piece(line, start, cut, bound);
    start = cut;
  }
  check_piece(line, start, line.size(), bound);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // First byte: the mode (0 segmentation, 1-9 tagging depth) and the piece.
  const int depth = data[0] % 10;
  const sorvika::Mode mode{depth == 0, depth};
  sorvika::LineTagger& tagger = tagger_for((data[0] / 10) % kPieceSizes);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Tagging reads files strictly: invalid UTF-8 never reaches the tagger.
  if (sorvika::find_invalid_utf8(text) != std::string_view::npos) return 0;

  sorvika::for_each_line(text, [&](std::string_view raw) {
    const std::string_view line = sorvika::trim_line(raw);
    check_cuts(line, 1 + data[0] % 16, 1 + data[0] % 5);
    std::string out;
    std::string words;  // the segmentation, whatever the mode
    try {
      tagger.append_result(line, mode, out);
      tagger.append_result(line, sorvika::Mode{true, 0}, words);
    } catch (const sorvika::AnalysisError& e) {
      // Reported to the user as a failing line; any other is a fault.
      check(fuzz::legitimate(e, line.size()));
      return;
    }
    check(sorvika::find_invalid_utf8(out) == std::string_view::npos);
    if (mode.segmentation) {
      check(out == words);
      check(!out.empty() && out.back() == '\n');
      out.pop_back();
    }
    check(out.find_first_of("\r\n") == std::string::npos);
    // Words joined by single spaces, none before the first; segmentation
    // puts one after every word, tagging none after the last. (No word or
    // feature of the tiny dictionary starts or ends with a space.)
    check(out.find("  ") == std::string::npos);
    check(out.empty() || (out.front() != ' ' &&
                          (out.back() == ' ') == mode.segmentation));

    // The words, joined, are the line without its spaces; no word holds
    // one, so the segmentation's spaces are exactly the separators.
    std::string joined;
    std::vector<std::string_view> each;
    for (std::size_t at = 0; at < words.size();) {
      std::size_t end = words.find_first_of(" \n", at);
      check(end != std::string::npos);
      if (end > at) {
        each.emplace_back(words.data() + at, end - at);
        joined.append(words, at, end - at);
      }
      at = end + 1;
    }
    check(joined == fuzz::without_spaces(line));
    // Tagging: each word, in order, starts a token (at the start or after
    // a space) and is followed by its first field. (A field may hold a
    // space, so this looks for the words rather than split at spaces.)
    if (!mode.segmentation) {
      std::size_t at = 0;
      for (const std::string_view word : each) {
        const std::string token = std::string(word) + "_";
        std::size_t found = out.find(token, at);
        while (found != std::string::npos && found > 0 && out[found - 1] != ' ') {
          found = out.find(token, found + 1);
        }
        check(found != std::string::npos);
        at = found + token.size();
      }
    }
  });
  return 0;
}
