// An output that appears whole or not at all: written to a temporary file
// in the same folder, then renamed over the target. A failure part-way
// leaves any earlier file of that name as it was.
//
// While its writer lives, a temporary file is held so that no other
// process can remove it: on POSIX by an exclusive flock() taken right after
// it is made, on Windows by a handle that shares no delete access. A
// process killed part-way leaves it unheld, and remove_stale_temporaries()
// of a later run takes it away.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "fs/temporary_files.h"

namespace sorvika {

class AtomicFile {
 public:
  // Creates the temporary file. Throws OutputError naming `target`, also
  // for an existing target that is read-only, that the user may not write,
  // or that is not a regular file (a device, a FIFO, a socket: never
  // opened, written or replaced). Through a link, the link's final target is the one replaced,
  // and on POSIX it keeps its mode bits (and owner, for root). Where the
  // folder takes no new file but the target exists and is writable, the
  // target is rewritten in place at commit() instead, as a plain program
  // would; until then the output waits in a spool in the temporary folder
  // (see in_place.h), and a failure before commit() leaves the earlier
  // content as it was.
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();  // removes the temporary file unless committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Buffered; throws OutputError. A large piece goes to the file as it is,
  // rather than through a copy in the buffer.
  void write(std::string_view bytes) {
    if (bytes.size() >= kFlushSize) {
      flush();
      write_out(bytes);
      return;
    }
    buffer_.append(bytes);
    flush_if_full();
  }
  // Direct access to the write buffer, to build output in place; call
  // flush_if_full() after appending.
  std::string& buffer() { return buffer_; }
  void flush_if_full() {
    if (buffer_.size() >= kFlushSize) flush();
  }
  // Flushes, syncs to disk and renames over the target (or, in place,
  // writes the spool over the target and syncs it).
  void commit();

 private:
  static constexpr std::size_t kFlushSize = 1 << 18;
  void flush();
  void write_out(std::string_view bytes);
  void close_handle();
  void replace_target();
#ifdef _WIN32
  bool replace_existing();
#endif
  void write_in_place();
  void refuse_special_target();
  [[noreturn]] void fail(const std::string& what);

  std::filesystem::path target_;  // as given, for messages
  std::filesystem::path final_;   // the file replaced: `target_` past links
  std::filesystem::path temp_;
  std::string buffer_;
  int fd_ = -1;  // the temporary file, or in place the spool
  bool in_place_ = false;
  bool committed_ = false;
};

// Throws the OutputError AtomicFile would for a `target` that is, past
// links, neither a regular file nor missing nor a folder; opens nothing.
void check_replaceable(const std::filesystem::path& target);

// The file that writing to `target` changes: on POSIX the final target of
// its links, even a link that leads nowhere yet.
std::filesystem::path final_target(const std::filesystem::path& target);

// The folder in which the temporary file for `target` is made: that of
// the file it replaces, past any links.
std::filesystem::path temporary_folder(const std::filesystem::path& target);

}  // namespace sorvika
