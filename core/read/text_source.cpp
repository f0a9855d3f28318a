#include "read/text_source.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "errors.h"
#include "fs/paths.h"
#include "read/encoding_guess.h"
#include "read/text_reader.h"
#include "read/utf8.h"

namespace sorvika {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

}  // namespace

TextSource::TextSource(const std::filesystem::path& file, Encoding encoding,
                       std::size_t block_bytes, ReadFor purpose)
    : in_(open_input(file)),
      stamp_(in_.stamp()),
      purpose_(purpose),
      encoding_(encoding),
      decoder_(encoding),
      unit_(code_unit_bytes(encoding)),
      block_bytes_(std::max(block_bytes, unit_)) {}

void TextSource::fill() {
  pending_.erase(0, pos_);
  pos_ = 0;
  const std::size_t had = pending_.size();
  // No more room than the file's size asks for (and a page): the room is
  // cleared before it is read into, and a short file's run should not
  // clear a whole block. A read that gives less than asked is the end.
  const std::uint64_t read = offset_ + had;  // pending_[0] lies at offset_
  const std::uint64_t left = in_.size() > read ? in_.size() - read : 0;
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes_, std::max<std::uint64_t>(left + 1, 4096)));
  pending_.resize(had + want);
  const std::size_t got = in_.read(pending_.data() + had, want);
  pending_.resize(had + got);
  if (got < want) at_end_ = true;
}

char32_t TextSource::unit(std::size_t i) const {
  const auto* p = reinterpret_cast<const unsigned char*>(pending_.data() + pos_ + i);
  if (unit_ == 1) return p[0];
  const bool big = encoding_ == Encoding::utf16be || encoding_ == Encoding::utf32be;
  char32_t c = 0;
  // Most significant byte first: 0A 00 in UTF-16LE is read from its second byte back and gives
  // 0x000A, a line feed.
  for (std::size_t k = 0; k < unit_; ++k) c = (c << 8) | p[big ? k : unit_ - 1 - k];
  return c;
}

std::size_t TextSource::whole_lines_end() {
  // Line ends are one code unit in every encoding read here, and no
  // multi-byte character holds the bytes of one (Shift_JIS trail bytes
  // start at 0x40; ISO-2022-JP keeps controls in every set), so blocks are
  // cut in the file's own bytes.
  const std::size_t size = pending_.size() - pos_;
  // The first code unit whose end reaches block_bytes_. For 5-byte blocks of 2-byte units it is 6
  // / 2 * 2 - 2 = 4: a line end there closes a block of 6 bytes, while one at 2 would close it at
  // 4, too early.
  const std::size_t first = (block_bytes_ + unit_ - 1) / unit_ * unit_ - unit_;
  std::size_t i = std::max(scanned_, first);
  for (; i + unit_ <= size; i += unit_) {
    const char32_t c = unit(i);
    if (c == '\n') return i + unit_;
    if (c == '\r') {
      if (i + 2 * unit_ <= size) return unit(i + unit_) == '\n' ? i + 2 * unit_ : i + unit_;
      if (at_end_) return i + unit_;
      break;  // CR LF may be split here: read on
    }
  }
  // The next call resumes here once more is read. After the break, `i` is the undecided CR itself,
  // so it is looked at again with what follows it.
  scanned_ = i;
  return at_end_ ? size : 0;
}

std::string TextSource::text_of(std::string_view bytes, bool last) {
  const std::string name = path_to_utf8(in_.path());
  if (encoding_ == Encoding::utf8) {
    // Blocks end at line ends, so no character spans two of them.
    const std::size_t bad = find_invalid_utf8(bytes);
    if (bad != std::string_view::npos) {
      const auto likely = likely_encoding(bytes);
      throw EncodingError(
          name, line_ + count_line_ends(bytes.substr(0, bad)), offset_ + bad,
          likely ? std::optional<std::string>(encoding_name(*likely))
                 : std::nullopt);
    }
    return std::string(bytes);
  }
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 2);
  if (decoder_.decode(bytes, text) && last) decoder_.finish(text);
  if (decoder_.bad() != std::string::npos) {
    throw EncodingError(name, line_ + count_line_ends(text), decoder_.bad(),
                        std::nullopt, encoding_name(encoding_));
  }
  return text;
}

void TextSource::check_unchanged() {
  if (in_.stamp() != stamp_) {
    const std::string file = in_quotes(path_to_utf8(in_.path()));
    switch (purpose_) {
      case ReadFor::tagging:
        throw InputError(file + " changed while it was being read, so it was not tagged "
                         "and its earlier output was kept. Tag it again once "
                         "nothing writes to it.");
      case ReadFor::counting:
        throw InputError(file + " changed while it was being read, so nothing was counted. "
                         "Count it again once nothing writes to it.");
      case ReadFor::searching:
        throw InputError(file + " changed while it was being read, so nothing was searched. "
                         "Search it again once nothing writes to it.");
    }
  }
}

std::optional<TextBlock> TextSource::next() {
  try {
    return next_block();
  } catch (const EncodingError&) {
    // Bytes caught half rewritten are no fault of the file's encoding.
    check_unchanged();
    throw;
  }
}

std::optional<TextBlock> TextSource::next_block() {
  if (ended_) return std::nullopt;
  if (!started_) {
    started_ = true;
    while (!at_end_ && pending_.size() < kUtf8Mark.size()) fill();
    if (encoding_ == Encoding::utf8 && pending_.starts_with(kUtf8Mark)) {
      pos_ = kUtf8Mark.size();
      offset_ = kUtf8Mark.size();
    }
  }
  for (;;) {
    const std::size_t end = whole_lines_end();
    if (end == 0) {
      if (!at_end_) {
        fill();
        continue;
      }
      std::string rest;
      if (encoding_ != Encoding::utf8 && !decoder_.finish(rest)) {
        throw EncodingError(path_to_utf8(in_.path()), line_, decoder_.bad(),
                            std::nullopt, encoding_name(encoding_));
      }
      check_unchanged();
      ended_ = true;
      return std::nullopt;
    }
    const bool last = at_end_ && pos_ + end == pending_.size();
    TextBlock block{
        text_of(std::string_view(pending_.data() + pos_, end), last), line_, 0};
    if (offset_ == 0 && encoding_ != Encoding::utf8 &&
        std::string_view(block.text).starts_with(kUtf8Mark)) {
      // Another encoding's mark, decoded into UTF-8's.
      block.text.erase(0, kUtf8Mark.size());
    }
    pos_ += end;
    offset_ += end;
    scanned_ = 0;
    line_ += count_line_ends(block.text);
    if (block.text.empty()) continue;  // a mark or an escape alone
    block.source_bytes = offset_ - counted_;
    counted_ = offset_;
    return block;
  }
}

TextHead read_text_head(const std::filesystem::path& file, std::size_t limit) {
  // One byte more than is shown tells whether there is more.
  const std::size_t wanted =
      limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
  std::string bytes = read_input_head(file, wanted);
  TextHead head;
  head.whole = bytes.size() <= limit;
  if (!head.whole) bytes.resize(limit);
  head.named = likely_encoding(bytes);
  TextDecoder decoder(head.named.value_or(Encoding::utf8), true);
  head.text.reserve(bytes.size() + bytes.size() / 2);
  decoder.decode(bytes, head.text);
  // A character cut by the limit is left out, not shown as U+FFFD.
  if (head.whole) decoder.finish(head.text);
  if (std::string_view(head.text).starts_with(kUtf8Mark)) {
    head.text.erase(0, kUtf8Mark.size());
  }
  return head;
}

}  // namespace sorvika
