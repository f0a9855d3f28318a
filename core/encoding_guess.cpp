#include "encoding_guess.h"

#ifdef SORVIKA_HAVE_ICU_DETECTOR
#include <unicode/ucsdet.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#endif

namespace sorvika {

namespace {

#ifdef SORVIKA_HAVE_ICU_DETECTOR
// Enough text for a sure guess; more only costs time.
constexpr std::size_t kSampleBytes = 64 * 1024;

// ICU's confidence runs from 0 to 100. Japanese text of a line or two in
// Shift_JIS or EUC-JP scores 100; random bytes of 256 bytes or more never
// scored over 33 (some single-byte or EBCDIC code page), and a few Japanese
// words in Shift_JIS got windows-1252 at 25.
constexpr std::int32_t kMinConfidence = 50;

std::optional<std::string> detect(std::string_view bytes) {
  // What comes before the first non-ASCII byte tells nothing, and a long
  // English header would crowd the Japanese text out of the sample.
  const auto first = std::find_if(bytes.begin(), bytes.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80;
  });
  bytes.remove_prefix(static_cast<std::size_t>(first - bytes.begin()));
  bytes = bytes.substr(0, kSampleBytes);

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(
      ucsdet_open(&status), &ucsdet_close);
  if (U_FAILURE(status)) return std::nullopt;
  ucsdet_setText(detector.get(), bytes.data(),
                 static_cast<std::int32_t>(bytes.size()), &status);
  const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
  if (U_FAILURE(status) || match == nullptr) return std::nullopt;
  const char* name = ucsdet_getName(match, &status);
  const std::int32_t confidence = ucsdet_getConfidence(match, &status);
  if (U_FAILURE(status) || name == nullptr || confidence < kMinConfidence) {
    return std::nullopt;
  }
  std::string encoding = name;
  if (encoding == "UTF-8" || encoding == "US-ASCII") return std::nullopt;
  // ICU marks the text direction of its EBCDIC Arabic and Hebrew guesses
  // ("IBM420_ltr"); the encoding is the same either way.
  if (encoding.ends_with("_ltr") || encoding.ends_with("_rtl")) {
    encoding.resize(encoding.size() - 4);
  }
  return encoding;
}
#endif

}  // namespace

std::optional<std::string> likely_encoding(std::string_view bytes) {
  using namespace std::string_view_literals;
  // UTF-32LE's mark starts with UTF-16LE's, so it is checked first.
  if (bytes.starts_with("\xFF\xFE\0\0"sv)) return "UTF-32LE";
  if (bytes.starts_with("\0\0\xFE\xFF"sv)) return "UTF-32BE";
  if (bytes.starts_with("\xFF\xFE"sv)) return "UTF-16LE";
  if (bytes.starts_with("\xFE\xFF"sv)) return "UTF-16BE";
#ifdef SORVIKA_HAVE_ICU_DETECTOR
  return detect(bytes);
#else
  return std::nullopt;
#endif
}

}  // namespace sorvika
