// The window's edge for failures: whatever a handler or a background job
// throws becomes one message for a person, told where the page shows such
// things, and the window stays usable.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

// Where a page tells a failure: its status line, a caption.
using Tell = std::function<void(const std::string& message)>;

// What `error` says to a person: its own message, or a plain sentence when
// it has none (running out of memory, a throw of something else).
std::string failure_message(std::exception_ptr error);

// Hands failure_message(error) to `tell`; a `tell` that throws in turn is
// given up on, so that nothing escapes into the toolkit.
void tell_failure(const Tell& tell, std::exception_ptr error) noexcept;

// Every handler is an edge: runs `action`, and tells what it throws.
template <typename Action>
void guarded(const Tell& tell, Action&& action) noexcept {
  try {
    std::forward<Action>(action)();
  } catch (...) {
    tell_failure(tell, std::current_exception());
  }
}
