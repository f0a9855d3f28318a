// Rewriting an output where it stands: the fallback for a folder that
// takes no new file while the old output is writable, as a plain program
// would write it. The new bytes go first to a spool, an unnamed file in
// the temporary folder, so that memory stays bounded whatever the size,
// and the old output is not touched until they are all there.
#pragma once

#include <cstdint>
#include <filesystem>

namespace sorvika {

// Where spools are made: the temporary folder the environment names
// (TMPDIR, TMP, TEMP), else on POSIX /var/tmp, which is kept on disk where
// /tmp is often in memory.
std::filesystem::path spool_folder();

// A new spool, read-write; -1 with errno set when none can be made.
int open_spool();

// Writes the first `size` bytes of `spool` over the file open as `fd`,
// then cuts it to them; 0, or the errno of a failure. What goes past the
// old end is written first, and a failure there (a full disk) cuts the
// file back, leaving the old content whole. The rest then takes no new
// room (save on file systems that copy on write): only a failure to read
// the spool or to write the disk there leaves the file part old, part new.
int rewrite_from_spool(int fd, int spool, std::uint64_t size);

}  // namespace sorvika
