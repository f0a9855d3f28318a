/*
 * Writes each hit as a length-prefixed record to a scratch file and reads the records back through
 * SpoolReader's buffer. In text order they are decoded and passed on one by one. In other orders
 * hits gather in memory up to sort_bytes: if all fit, they are sorted there; otherwise sorted runs
 * go to a second scratch file and a priority queue merges them. append_hit_record and decode must
 * agree on the order of fields.
 */
#include "study/hit_spool.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <utility>
#include <vector>

#include "errors.h"
#include "fs/scratch_file.h"
#include "study/record_bytes.h"

namespace sorvika {

namespace {

constexpr std::size_t kLengthBytes = 4;
constexpr std::size_t kWordBytes = 8;
constexpr std::size_t kHead = kLengthBytes + kWordBytes;

void put_texts(std::string& out, const std::vector<std::string>& texts) {
  put_number(out, texts.size());
  for (const std::string& text : texts) put_text(out, text);
}

void get_texts(RecordReader& in, std::vector<std::string>& out) {
  out.resize(in.size());
  for (std::string& item : out) in.text(item);
}

// Copied with memcpy because a record can start at any byte of the buffer, aligned or not.
std::uint32_t record_length(const char* at) {
  std::uint32_t length = 0;
  std::memcpy(&length, at, sizeof length);
  return length;
}

// Overwrites every field of `hit`, so one Hit can be used for record after record.
void decode(std::string_view record, Hit& hit) {
  std::memcpy(&hit.word, record.data() + kLengthBytes, kWordBytes);
  RecordReader in(record.substr(kHead));
  hit.file = static_cast<std::size_t>(in.number());
  hit.line = in.number();
  hit.offset = static_cast<std::size_t>(in.number());
  in.text(hit.left);
  in.text(hit.match);
  in.text(hit.right);
  get_texts(in, hit.left_words);
  get_texts(in, hit.right_words);
  get_texts(in, hit.tags);
}

// What a hit holds in memory, about.
std::size_t held_bytes(const Hit& hit) {
  std::size_t bytes = sizeof(Hit) + hit.left.capacity() + hit.match.capacity() +
                      hit.right.capacity();
  for (const auto* texts : {&hit.left_words, &hit.right_words, &hit.tags}) {
    bytes += texts->capacity() * sizeof(std::string);
    for (const std::string& text : *texts) {
      // A capacity of up to 15 is taken as text held inside the string object, which the line
      // above has already counted.
      if (text.capacity() > 15) bytes += text.capacity();
    }
  }
  return bytes;
}

// The records of [from, to) of a scratch file, one at a time.
class SpoolReader {
 public:
  SpoolReader(ScratchFile& file, std::uint64_t from, std::uint64_t to, std::size_t buffer)
      : file_(file), at_(from), end_(to), want_(std::max<std::size_t>(buffer, 4096)) {}

  // The next record, valid until the next call; false at the end.
  bool next(std::string_view& record) {
    if (!fill(kLengthBytes)) return false;
    // The length does not count its own 4 bytes, so they are added here. It is read before the
    // next fill, which may move the unread bytes to the front of the buffer.
    const std::size_t length = kLengthBytes + record_length(buffer_.data() + used_);
    if (!fill(length)) throw OutputError("A scratch file of the concordance ends inside a record.");
    record = std::string_view(buffer_).substr(used_, length);
    used_ += length;
    return true;
  }

 private:
  // At least `n` bytes unread in the buffer; false when the range ends first.
  bool fill(std::size_t n) {
    if (buffer_.size() - used_ >= n) return true;
    // Drops the records already handed out and moves the rest to the front, which is why an
    // earlier record's view stops being valid.
    buffer_.erase(0, used_);
    used_ = 0;
    while (buffer_.size() < n && at_ < end_) {
      // Asks for more than the usual amount when one record needs it, but never past the range,
      // where the next run begins. With 3000 bytes unread and a record of 10000, a usual read of
      // 4096 becomes 7000.
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max(want_, n - buffer_.size()), end_ - at_));
      const std::size_t old = buffer_.size();
      buffer_.resize(old + want);
      const std::size_t got = file_.read(at_, buffer_.data() + old, want);
      buffer_.resize(old + got);
      at_ += got;
      // A file that gives no more bytes ends the loop; the size test below then reports whether
      // enough had arrived.
      if (got == 0) break;
    }
    return buffer_.size() >= n;
  }

  ScratchFile& file_;
  std::uint64_t at_;
  const std::uint64_t end_;
  const std::size_t want_;
  std::string buffer_;
  std::size_t used_ = 0;
};

// A hit as a record: a 4-byte length, the 8-byte `word`, then the rest.
void append_hit_record(std::string& out, const Hit& hit) {
  // Leaves room for the head and fills in the length last, once the size is known. If the numbers
  // and texts take 30 bytes, the record is 42 long and its stored length is 38.
  const std::size_t start = out.size();
  out.append(kHead, '\0');
  std::memcpy(out.data() + start + kLengthBytes, &hit.word, kWordBytes);
  put_number(out, hit.file);
  put_number(out, hit.line);
  put_number(out, hit.offset);
  put_text(out, hit.left);
  put_text(out, hit.match);
  put_text(out, hit.right);
  put_texts(out, hit.left_words);
  put_texts(out, hit.right_words);
  put_texts(out, hit.tags);
  const auto length = static_cast<std::uint32_t>(out.size() - start - kLengthBytes);
  std::memcpy(out.data() + start, &length, sizeof length);
}

void check(const std::stop_token& stop, std::uint64_t& count) {
  // Looks at the stop token once in 4096 calls, which keeps the check cheap inside the loops over
  // hits.
  if ((++count & 0xFFF) == 0 && stop.stop_requested()) throw Stopped();
}

}  // namespace

HitSpool::HitSpool() : file_(std::make_unique<ScratchFile>("the concordance")) {}

// Defined here, where ScratchFile is a complete type, as the unique_ptr needs it to delete the
// file.
HitSpool::~HitSpool() = default;

void HitSpool::add(const Hit& hit) {
  pending_.clear();
  append_hit_record(pending_, hit);
  file_->append(pending_);
  // Raised only after the append, so a hit whose write throws is not counted.
  ++count_;
}

void HitSpool::each(HitOrder order, const std::function<void(const Hit&)>& take,
                    std::stop_token stop) {
  std::uint64_t seen = 0;
  std::string_view record;
  SpoolReader all(*file_, 0, file_->size(), std::size_t{1} << 18);
  if (order == HitOrder::text) {
    Hit hit;
    while (all.next(record)) {
      check(stop, seen);
      decode(record, hit);
      take(hit);
    }
    return;
  }
  const auto before = [order](const Hit& a, const Hit& b) { return hit_before(a, b, order); };
  // Sorted runs of what fits, kept in a second scratch file.
  std::unique_ptr<ScratchFile> runs;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  std::vector<Hit> chunk;
  std::size_t held = 0;
  std::string out;
  const auto write_run = [&] {
    // Sorts and writes the chunk, and notes its byte range. The second file is made on first use,
    // so a sort that fits in memory never needs one.
    std::sort(chunk.begin(), chunk.end(), before);
    if (!runs) runs = std::make_unique<ScratchFile>("the sort of the concordance");
    const std::uint64_t from = runs->size();
    for (const Hit& hit : chunk) {
      check(stop, seen);
      out.clear();
      append_hit_record(out, hit);
      runs->append(out);
    }
    ranges.emplace_back(from, runs->size());
    chunk.clear();
    held = 0;
  };
  while (all.next(record)) {
    check(stop, seen);
    decode(record, chunk.emplace_back());
    held += held_bytes(chunk.back());
    // Tested after the hit is added, so a single hit larger than the limit still forms a run of
    // its own.
    if (held >= sort_bytes) write_run();
  }
  if (ranges.empty()) {
    std::sort(chunk.begin(), chunk.end(), before);
    for (const Hit& hit : chunk) {
      check(stop, seen);
      take(hit);
    }
    return;
  }
  if (!chunk.empty()) write_run();
  // clear() keeps a vector's capacity; the swap gives that memory back before the merge takes its
  // buffers.
  std::vector<Hit>().swap(chunk);
  // The runs merged: the least head of all goes next.
  std::vector<SpoolReader> readers;
  readers.reserve(ranges.size());
  // The runs share the sort's memory, with at most 256 KiB each: at 64 MiB, 1024 runs get 64 KiB
  // apiece. SpoolReader raises anything below 4096 bytes to that.
  const std::size_t buffer = std::min<std::size_t>(std::size_t{1} << 18, sort_bytes / ranges.size());
  for (const auto& [from, to] : ranges) readers.emplace_back(*runs, from, to, buffer);
  std::vector<Hit> heads(ranges.size());
  // A priority_queue puts its greatest element on top, so the comparison is turned round to bring
  // up the hit that comes first.
  const auto after = [&](std::size_t a, std::size_t b) { return before(heads[b], heads[a]); };
  std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(after)> queue(after);
  for (std::size_t i = 0; i < readers.size(); ++i) {
    if (readers[i].next(record)) {
      decode(record, heads[i]);
      queue.push(i);
    }
  }
  while (!queue.empty()) {
    check(stop, seen);
    const std::size_t i = queue.top();
    // The index leaves the queue before its head is replaced, since changing a head still in the
    // queue would break the queue's order.
    queue.pop();
    take(heads[i]);
    if (readers[i].next(record)) {
      decode(record, heads[i]);
      queue.push(i);
    }
  }
}

}  // namespace sorvika
