// Paths as UTF-8 strings and back, and the "\"-or-"/" path helpers that the
// page uses on the names the file dialog returns.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sorvika {

// UTF-8 <-> std::filesystem::path without passing through the ANSI code
// page, so that Japanese file names survive on Windows.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// The path to hand to the operating system's file calls. On Windows, a
// long absolute path (past MAX_PATH) gets the "\\?\" form, which the wide
// file APIs take at any length even where the system's long-path setting
// is off; elsewhere, and for short paths, the path itself.
std::filesystem::path os_path(const std::filesystem::path& path);

// Everything before the last run of separators ("\" or "/"); a path without
// a separator is returned whole. C:\data\a.txt -> C:\data, C:\a.txt -> C:.
std::string directory_part(std::string_view path);

// Everything after the last run of separators; a path without a separator
// is returned whole.
std::string base_name(std::string_view path);

// Folder and name joined with this platform's separator, for display and
// for opening ("\" on Windows, "/" elsewhere).
std::string join_native(std::string_view dir, std::string_view name);

// Ascending code-point order. Comparing UTF-8 bytes as unsigned gives
// exactly that order, without locale, case folding or numeric ordering.
void sort_code_point(std::vector<std::string>& names);

// The folder holding the running executable ("" when it cannot be told).
std::filesystem::path executable_dir();

}  // namespace sorvika
