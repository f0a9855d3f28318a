#include "fs/user_cache.h"

#include <cstdlib>

namespace sorvika {

std::filesystem::path user_cache_dir() {
#ifdef _WIN32
  if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local && local[0] != L'\0') {
    return std::filesystem::path(local) / L"Sorvika";
  }
#else
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // The XDG rule: a relative value is to be ignored.
  if (cache != nullptr && cache[0] == '/') {
    return std::filesystem::path(cache) / "sorvika";
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".cache" / "sorvika";
  }
#endif
  return {};
}

}  // namespace sorvika
