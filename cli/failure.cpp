/*
 * Turns an exception into the words a command says. Both functions rethrow it to sort it by type,
 * with EncodingError tried ahead of std::exception so that command_message() is used instead of
 * what().
 */
#include "failure.h"

#include <iostream>
#include <new>

#include "errors.h"

namespace sorvika::cli {

std::string failure_message(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const EncodingError& e) {
    return e.command_message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Something went wrong.";
  }
}

int said_failure(std::string_view program, std::string_view out_of_memory) {
  try {
    // A bare throw needs an exception in flight; without one the program terminates.
    throw;
  } catch (const EncodingError& e) {
    std::cerr << program << ": " << e.command_message() << std::endl;
  } catch (const std::bad_alloc&) {
    std::cerr << program << ": " << out_of_memory << std::endl;
  } catch (const std::exception& e) {
    std::cerr << program << ": " << e.what() << std::endl;
  }
  return 1;
}

}  // namespace sorvika::cli
