// How a command says that its work failed.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace sorvika::cli {

// A failure as the commands say it: an encoding error with the command's
// own hint, anything else by its message.
std::string failure_message(const std::exception_ptr& error);

// Says the exception being handled ("PROGRAM: MESSAGE") and returns 1, the
// status; running out of memory is said as `out_of_memory`, which tells
// what to do. Call only from a catch (const std::exception&) block.
int said_failure(std::string_view program, std::string_view out_of_memory);

}  // namespace sorvika::cli
