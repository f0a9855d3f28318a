// The FILE arguments of a command that reads text, as the runs' tasks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "read/text_decoding.h"
#include "run/tag_run.h"
#include "write/output_name.h"

namespace sorvika::cli {

// The FILE arguments with every folder replaced by its .txt files. A
// folder with none is said; when nothing at all is left to read, throws
// InputError instead, as a run that did nothing is a failure.
std::vector<std::string> files_of_arguments(const std::vector<std::string>& given,
                                            std::string_view program);

// The tasks for the FILE arguments (files_of_arguments), in code-point
// order, with outputs of `kind`: earlier outputs given with their inputs
// are left out (said), and each file's encoding chosen by `encoding`.
std::vector<TagTask> input_tasks(const std::vector<std::string>& given, std::string_view program,
                                 const EncodingRequest& encoding,
                                 OutputKind kind = OutputKind::text);

}  // namespace sorvika::cli
