/*
 * Saves tables, refusing a target that is also an input: save_table writes a finished table at
 * once, while open_saved_table hands the caller a TableWriter, and inputs_of gathers the paths to
 * check against.
 */
#include "study/table_save.h"

#include "errors.h"
#include "fs/paths.h"

namespace sorvika {

namespace {

void refuse_an_input(const std::filesystem::path& target,
                     const std::vector<std::filesystem::path>& inputs) {
  if (is_one_of_inputs(target, inputs)) {
    throw OutputError(in_quotes(path_to_utf8(target)) +
                      " is one of the files read, so it was not replaced. "
                      "Save the table under another name.");
  }
}

}  // namespace

std::size_t save_table(const Table& table, const std::filesystem::path& target,
                       const std::vector<std::filesystem::path>& inputs, std::stop_token stop) {
  // The check comes before the write, so a refused target keeps its contents.
  refuse_an_input(target, inputs);
  return write_table(table, target, stop);
}

std::unique_ptr<TableWriter> open_saved_table(const Table& kinds,
                                              const std::filesystem::path& target,
                                              const std::vector<std::filesystem::path>& inputs) {
  // Done before the TableWriter is made, so a refusal leaves no writer behind.
  refuse_an_input(target, inputs);
  return std::make_unique<TableWriter>(target, kinds);
}

std::vector<std::filesystem::path> inputs_of(const std::vector<TagTask>& tasks) {
  std::vector<std::filesystem::path> inputs;
  inputs.reserve(tasks.size());
  // One path per task, in task order, with repeats kept.
  for (const TagTask& task : tasks) inputs.push_back(task.input);
  return inputs;
}

}  // namespace sorvika
