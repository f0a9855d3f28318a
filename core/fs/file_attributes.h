// What a rewritten output keeps of the file it replaces, as the file keeps
// them when a plain program writes it over. (On Windows, ReplaceFileW
// carries them over; see atomic_file.cpp.)
#pragma once

#include <filesystem>

namespace sorvika {

#ifndef _WIN32
// Gives the new file open as `fd` the old file's mode bits, its group
// where the user may give it (a member of that group), and for root its
// owner; then its access ACL and user attributes. Best effort: a file
// system without them still takes the output.
void keep_owner_and_mode(int fd, const std::filesystem::path& old);
#endif

}  // namespace sorvika
