// The names AtomicFile gives its temporary files, and the cleanup of those
// a killed run left behind.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sorvika {

// A fresh name of the temporary files' shape, ".sorvika-XXXXXXXX.tmp".
std::string temporary_name();

// Whether `name` is one that AtomicFile gives its temporary files.
bool is_temporary_name(std::string_view name);

// Removes from `folder` the temporary files (".sorvika-XXXXXXXX.tmp", and
// nothing else) that no living writer holds: those of a run that was
// killed. Links are not followed, and a file that cannot be removed is
// left: it never fails.
void remove_stale_temporaries(const std::filesystem::path& folder);

}  // namespace sorvika
