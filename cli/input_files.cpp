/*
 * Takes FILE arguments from UTF-8 strings to paths, through expand_folders, and back to strings
 * that can be sorted before they become tasks. Earlier outputs are dropped from the tasks before
 * encodings are chosen, so none is chosen for a file that will not be read.
 */
#include "input_files.h"

#include <filesystem>
#include <iostream>

#include "errors.h"
#include "fs/paths.h"
#include "fs/text_files.h"
#include "run/status.h"

namespace sorvika::cli {

std::vector<std::string> files_of_arguments(const std::vector<std::string>& given,
                                            std::string_view program) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& arg : given) paths.push_back(path_from_utf8(arg));
  // Collected first, because what to say depends on the whole list. An empty folder beside a.txt
  // is only a warning, while an empty folder alone throws, naming the first such folder.
  std::vector<std::string> empty_folders;
  std::vector<std::string> files;
  for (const auto& file : expand_folders(paths, [&](const std::filesystem::path& folder) {
         empty_folders.push_back(path_to_utf8(folder));
       })) {
    files.push_back(path_to_utf8(file));
  }
  if (files.empty() && !empty_folders.empty()) {
    throw InputError(in_quotes(empty_folders.front()) +
                     " holds no .txt files, so there was nothing to read.");
  }
  for (const std::string& folder : empty_folders) {
    std::cerr << program << ": " << in_quotes(folder) << " holds no .txt files." << std::endl;
  }
  return files;
}

std::vector<TagTask> input_tasks(const std::vector<std::string>& given, std::string_view program,
                                 const EncodingRequest& encoding, OutputKind kind) {
  std::vector<std::string> files = files_of_arguments(given, program);
  sort_code_point(files);
  std::vector<TagTask> tasks;
  for (const auto& f : files) tasks.push_back(task_for_path(path_from_utf8(f), kind));
  if (const std::size_t left_out = leave_out_earlier_outputs(tasks)) {
    std::cerr << program << ": " << left_out_status(left_out) << std::endl;
  }
  choose_encodings(tasks, encoding.choice, encoding.fixed);
  return tasks;
}

}  // namespace sorvika::cli
