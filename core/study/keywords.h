// Keywords: what sets a target's words apart from a reference's, from two
// counts made with the same columns (the reference counted from its files,
// or a count table, which may be a merge of shards).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "study/word_counts.h"
#include "write/table_file.h"

namespace sorvika {

struct KeywordRow {
  std::vector<std::string> values;  // the key, one per column
  std::uint64_t count = 0;          // a: in the target
  std::uint64_t ref_count = 0;      // b: in the reference
  double ll = 0;            // 2(a·ln(a/E₁) + b·ln(b/E₂)), a zero count adding 0
  double log_ratio = 0;     // log₂((a′/N₁) ÷ (b′/N₂)), 0 counted as 0.5
  double simple_maths = 0;  // (a·10⁶/N₁ + 1) ÷ (b·10⁶/N₂ + 1)
};

struct Keywords {
  std::vector<std::string> columns;
  std::vector<KeywordRow> rows;  // by ll, highest first, then by the key
};

// Every key with a + b ≥ `min_count`, where N₁ and N₂ are the sums of the
// two counts and E₁ = N₁(a+b)/(N₁+N₂), E₂ = N₂(a+b)/(N₁+N₂). Throws
// InputError when either side counted no word, or their columns differ.
Keywords keywords(const WordCounts& target, const WordCounts& reference,
                  std::uint64_t min_count = 1);

// Refuses (InputError) a reference counted with other columns than
// `target`'s names.
void check_reference_columns(const std::vector<std::string>& target,
                             const WordCounts& reference);

// A count table (as sorvika-count writes it, CSV) as a reference: its rows
// summed over, per-file and statistics columns passed over. Throws
// InputError for a table that is not one, naming it.
WordCounts reference_table(const std::filesystem::path& table);

// The table: the columns, count, ref_count, then ll, log_ratio and
// simple_maths with 4 decimals.
Table keywords_table(const Keywords& keywords);

}  // namespace sorvika
