// What a file that is not UTF-8 most likely is, so that refusing it can say
// what to do about it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvika {

// The encoding `bytes` most likely have, named as people know it
// ("Shift_JIS", "EUC-JP", "UTF-16LE", ...), or nothing when no guess is
// confident or the bytes look like UTF-8. UTF-16 and UTF-32 are named by
// their byte-order marks everywhere; anything else needs ICU's charset
// detector (SORVIKA_HAVE_ICU_DETECTOR).
std::optional<std::string> likely_encoding(std::string_view bytes);

}  // namespace sorvika
