// Saving a table of results made from a run's inputs.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "run/tag_run.h"
#include "write/table_file.h"

namespace sorvika {

// write_table, refusing (OutputError, nothing written) a target that is
// one of `inputs`, told apart as check_tasks tells files apart.
// Returns write_table's count of cells cut.
std::size_t save_table(const Table& table, const std::filesystem::path& target,
                       const std::vector<std::filesystem::path>& inputs,
                       std::stop_token stop = {});

// A TableWriter of `kinds`' columns to `target`, refused as save_table
// refuses it.
std::unique_ptr<TableWriter> open_saved_table(const Table& kinds,
                                              const std::filesystem::path& target,
                                              const std::vector<std::filesystem::path>& inputs);

// The inputs of `tasks`.
std::vector<std::filesystem::path> inputs_of(const std::vector<TagTask>& tasks);

}  // namespace sorvika
