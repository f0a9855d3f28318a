// A count's rows from its table of runs of word ids: each run's values as
// text (a column's values of the run's words joined by a space), in the
// order of WordCounts' rows, that order worked out on the ids so that the
// rows' text is made once, in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "study/gram_counts.h"
#include "study/word_ids.h"

namespace sorvika {

struct GramRow {
  std::vector<std::string> values;  // one per column
  std::uint64_t count = 0;
  // The entries of the table the row adds up: `entry`, and `more` where
  // runs of other words give the same text ("a b" "c" and "a" "b c").
  std::size_t entry = 0;
  std::vector<std::size_t> more;
};

// By count, highest first, then by the values in code-point order.
std::vector<GramRow> gram_rows(const WordIds& ids, const GramCounts& counts);

}  // namespace sorvika
