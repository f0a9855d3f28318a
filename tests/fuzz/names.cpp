// Output naming and the path helpers given any name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "write/output_name.h"
#include "fs/paths.h"
#include "read/text_reader.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool ends_txt(std::string_view s) {
  if (s.size() < 4) return false;
  const std::string_view e = s.substr(s.size() - 4);
  return e[0] == '.' && lower(e[1]) == 't' && lower(e[2]) == 'x' &&
         lower(e[3]) == 't';
}

void check_name(std::string_view name) {
  check(sorvika::has_txt_ending(name) == ends_txt(name));
  const std::string out = sorvika::output_name(name);
  check(out != name);
  check(sorvika::has_txt_ending(out));
  if (ends_txt(name)) {
    // The stem, "_TAG", and the input's own ending, spelled as it was.
    const std::string_view stem = name.substr(0, name.size() - 4);
    check(out == std::string(stem) + "_TAG" + std::string(name.substr(stem.size())));
  } else {
    check(out == std::string(name) + "_TAG.txt");
  }
}

void check_path(std::string_view path) {
  const std::string dir = sorvika::directory_part(path);
  const std::string base = sorvika::base_name(path);
  check(base.find_first_of("/\\") == std::string::npos);
  if (path.find_first_of("/\\") == std::string_view::npos) {
    check(dir == path && base == path);
  } else {
    // The folder, a run of separators, the name: nothing lost or added.
    check(path.starts_with(dir) && path.ends_with(base));
    check(dir.size() + base.size() < path.size());
    for (std::size_t i = dir.size(); i < path.size() - base.size(); ++i) {
      check(is_separator(path[i]));
    }
    check(dir.empty() || !is_separator(dir.back()));
  }
  if (!path.empty() && base == path) {
    // A bare name joined to a folder is found again by both helpers.
    const std::string joined = sorvika::join_native("dir", base);
    check(sorvika::base_name(joined) == base);
    check(sorvika::directory_part(joined) == "dir");
  }
  if (sorvika::find_invalid_utf8(path) == std::string_view::npos) {
    check(sorvika::path_to_utf8(sorvika::path_from_utf8(path)) == path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_name(input);
  check_path(input);
  check_name(sorvika::base_name(input));

  // Several names, NUL-separated: sorting puts them in code-point order,
  // which for valid UTF-8 is the order of their bytes as unsigned.
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    names.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  sorvika::sort_code_point(names);
  for (std::size_t i = 1; i < names.size(); ++i) {
    const std::string& a = names[i - 1];
    const std::string& b = names[i];
    std::size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
    check(k == a.size() ||
          (k < b.size() && static_cast<unsigned char>(a[k]) <
                               static_cast<unsigned char>(b[k])));
  }
  return 0;
}
