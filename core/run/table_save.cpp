/*
 * Writes a table to its target only once that path is known not to be an input.
 */
#include "run/table_save.h"

#include "errors.h"
#include "fs/paths.h"

namespace sorvika {

std::size_t save_table(const Table& table, const std::filesystem::path& target,
                       const std::vector<std::filesystem::path>& inputs, std::stop_token stop) {
  // Matches by file identity or canonical name, not spelling, so a link to an input is refused
  // too, before anything is written.
  if (is_one_of_inputs(target, inputs)) {
    throw OutputError(in_quotes(path_to_utf8(target)) +
                      " is one of the files read, so it was not replaced. "
                      "Save the table under another name.");
  }
  return write_table(table, target, stop);
}

// Copies the paths in task order, so the list stays valid without the tasks.
std::vector<std::filesystem::path> inputs_of(const std::vector<TagTask>& tasks) {
  std::vector<std::filesystem::path> inputs;
  inputs.reserve(tasks.size());
  for (const TagTask& task : tasks) inputs.push_back(task.input);
  return inputs;
}

}  // namespace sorvika
