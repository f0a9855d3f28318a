// Which files are text to read: names ending in .txt, the .txt files of a
// folder, and the files that a list of files and folders stands for.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace sorvika {

// True for a name ending in ".txt" in any case (.txt, .TXT, .Txt ...).
bool has_txt_ending(std::string_view name);

// The .txt files (in any case) of `folder` as the Files dialog lists them:
// regular files only, no subfolders and no hidden (dot) files, in
// code-point order. Throws InputError when the folder cannot be listed.
std::vector<std::filesystem::path> text_files_in(const std::filesystem::path& folder);

// `given` with every folder replaced by its text_files_in, in the order
// given; anything else (a file, a name of nothing) is kept as it is.
// `on_empty` hears of each folder that holds no .txt file as it is met,
// and may throw to end the listing there. Throws InputError as
// text_files_in does.
std::vector<std::filesystem::path> expand_folders(
    const std::vector<std::filesystem::path>& given,
    const std::function<void(const std::filesystem::path&)>& on_empty);

}  // namespace sorvika
