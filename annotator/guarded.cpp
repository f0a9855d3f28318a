#include "guarded.h"

#include <new>

namespace {
constexpr const char* kUnknown = "Something went wrong; the window is still usable.";
}  // namespace

std::string failure_message(std::exception_ptr error) {
  if (!error) return kUnknown;
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "Not enough memory for that. Close other programs, or choose fewer or "
           "smaller files.";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return kUnknown;
}

void tell_failure(const Tell& tell, std::exception_ptr error) noexcept {
  try {
    if (tell) tell(failure_message(error));
  } catch (...) {
    // Not even the message could be shown: the window goes on as it was.
  }
}
