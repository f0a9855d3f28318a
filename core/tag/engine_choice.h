// Which analysis runs a run's lines: Sorvika's own engine where the
// dictionary allows it, or MeCab's. One choice for the process, made by
// the command line or the window before work starts.
#pragma once

#include <string_view>

namespace sorvika {

enum class EngineChoice { ours, mecab };

EngineChoice engine_choice();
void set_engine_choice(EngineChoice choice);

// "sorvika" or "mecab", as --engine takes them; nothing for another name.
bool parse_engine_choice(std::string_view name, EngineChoice& out);

}  // namespace sorvika
