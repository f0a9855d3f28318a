// Where Sorvika keeps what it makes for the user and can make again.
#pragma once

#include <filesystem>

namespace sorvika {

// Sorvika's folder in the user's cache, for the dictionaries it makes:
// $XDG_CACHE_HOME/sorvika, else ~/.cache/sorvika; %LOCALAPPDATA%\Sorvika on
// Windows. Empty when none of these is set.
std::filesystem::path user_cache_dir();

}  // namespace sorvika
