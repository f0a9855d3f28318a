/*
 * Keeps one process-wide engine choice in an atomic, ours until set, and turns an engine's name
 * into a choice.
 */
#include "tag/engine_choice.h"

#include <atomic>

namespace sorvika {

namespace {
std::atomic<EngineChoice> chosen{EngineChoice::ours};
}  // namespace

EngineChoice engine_choice() { return chosen.load(std::memory_order_relaxed); }

void set_engine_choice(EngineChoice choice) { chosen.store(choice, std::memory_order_relaxed); }

bool parse_engine_choice(std::string_view name, EngineChoice& out) {
  if (name == "sorvika") {
    out = EngineChoice::ours;
  } else if (name == "mecab") {
    out = EngineChoice::mecab;
  } else {
    // An unknown name leaves `out` as it was; matching is case-sensitive.
    return false;
  }
  return true;
}

}  // namespace sorvika
