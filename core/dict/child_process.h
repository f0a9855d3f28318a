// Running one of our own programs as a child process, for work that may
// end its process (MeCab's dictionary compiler exits on input it dislikes):
// only the child ends then, and what it said is kept.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvika {

struct ChildResult {
  bool exited = false;  // ended by returning or exit(), not by a signal or crash
  int status = 0;       // its exit status when `exited`
  std::string output;   // everything it wrote on its standard output and error
};

// Starts `program` with `args` (UTF-8; no shell between), its standard
// input empty and its standard output and error joined into one pipe, and
// waits for its end. Each piece of its output is handed to `on_output`
// as it comes. Throws OutputError when it cannot be started.
ChildResult run_child(const std::filesystem::path& program,
                      const std::vector<std::string>& args,
                      const std::function<void(std::string_view)>& on_output = {});

// Our program `name` beside the running executable ("name.exe" on Windows).
std::filesystem::path program_beside_us(const std::string& name);

}  // namespace sorvika
