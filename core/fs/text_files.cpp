/*
 * Picks the .txt files out of folders and flattens a mixed list of files and folders into files.
 * Names are filtered and sorted as UTF-8 strings, and become paths under their folder only
 * afterwards. Each folder's files go in where the folder stood, and a file reached twice is listed
 * twice.
 */
#include "fs/text_files.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

#include "errors.h"
#include "fs/paths.h"

namespace sorvika {

bool has_txt_ending(std::string_view name) {
  constexpr std::string_view ending = ".txt";
  return name.size() >= ending.size() &&
         std::equal(ending.begin(), ending.end(), name.end() - ending.size(),
                    [](char a, char b) {
                      return a == std::tolower(static_cast<unsigned char>(b));
                    });
}

std::vector<std::filesystem::path> text_files_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // An error part way ends the loop with ec set, so the check below throws instead of returning a
  // partial list.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = path_to_utf8(it->path().filename());
    if (name.starts_with(".") || !has_txt_ending(name)) continue;
    // Kept apart from ec: an entry whose kind cannot be told is skipped, and the listing goes on.
    std::error_code kind;
    if (it->is_regular_file(kind)) names.push_back(name);
  }
  if (ec) {
    throw InputError("Cannot list the folder " + in_quotes(path_to_utf8(folder)) +
                     ": " + ec.message() + ".");
  }
  sort_code_point(names);
  std::vector<std::filesystem::path> files;
  files.reserve(names.size());
  for (const auto& name : names) files.push_back(folder / path_from_utf8(name));
  return files;
}

std::vector<std::filesystem::path> expand_folders(
    const std::vector<std::filesystem::path>& given,
    const std::function<void(const std::filesystem::path&)>& on_empty) {
  std::vector<std::filesystem::path> files;
  for (const std::filesystem::path& path : given) {
    std::error_code ec;
    // A path that cannot be examined also counts as no folder and is passed on.
    if (!std::filesystem::is_directory(path, ec)) {
      files.push_back(path);
      continue;
    }
    std::vector<std::filesystem::path> found = text_files_in(path);
    if (found.empty()) on_empty(path);
    for (auto& file : found) files.push_back(std::move(file));
  }
  return files;
}

}  // namespace sorvika
