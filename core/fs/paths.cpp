#include "fs/paths.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

namespace sorvika {

namespace {
bool is_separator(char c) { return c == '/' || c == '\\'; }
}  // namespace

std::filesystem::path path_from_utf8(std::string_view utf8) {
  std::u8string s(utf8.size(), u8'\0');
  std::copy(utf8.begin(), utf8.end(), s.begin());
  return std::filesystem::path(s);
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

std::filesystem::path os_path(const std::filesystem::path& path) {
#ifdef _WIN32
  // CreateDirectoryW's limit (MAX_PATH less room for an 8.3 name) is the
  // lowest of them; at or past it, go the long way.
  constexpr std::size_t kShortEnough = MAX_PATH - 12;
  const std::wstring& native = path.native();
  if (native.size() < kShortEnough || native.rfind(L"\\\\?\\", 0) == 0) {
    return path;
  }
  // The long form takes no "/", "." or "..": spell the path out.
  if (native.rfind(L"\\\\", 0) == 0 || native.rfind(L"//", 0) == 0) {
    std::filesystem::path share(native.substr(2));
    return L"\\\\?\\UNC\\" + share.lexically_normal().make_preferred().native();
  }
  if (!path.is_absolute()) return path;
  return L"\\\\?\\" + path.lexically_normal().make_preferred().native();
#else
  return path;
#endif
}

std::string directory_part(std::string_view path) {
  const auto last = path.find_last_of("/\\");
  if (last == std::string_view::npos) return std::string(path);
  auto start = last;
  while (start > 0 && is_separator(path[start - 1])) --start;
  return std::string(path.substr(0, start));
}

std::string base_name(std::string_view path) {
  const auto last = path.find_last_of("/\\");
  if (last == std::string_view::npos) return std::string(path);
  return std::string(path.substr(last + 1));
}

std::string join_native(std::string_view dir, std::string_view name) {
  std::string joined(dir);
#ifdef _WIN32
  joined += '\\';
#else
  joined += '/';
#endif
  joined += name;
  return joined;
}

void sort_code_point(std::vector<std::string>& names) {
  // std::string compares through char_traits<char>, which compares as
  // unsigned char: byte order of UTF-8, which is code-point order.
  std::sort(names.begin(), names.end());
}

std::filesystem::path executable_dir() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(),
                                     static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return {};
  buffer.resize(n);
  return std::filesystem::path(buffer).parent_path();
#else
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
#endif
}

}  // namespace sorvika
