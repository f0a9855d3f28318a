/*
 * Joins two word counts by key and scores how far each key's share differs between them.
 * keywords() first checks that the columns agree and that both sides hold words, then pairs the
 * rows through a hash map, drops rare keys, computes three measures and sorts. keywords_table lays
 * the result out for writing.
 */
#include "study/keywords.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "errors.h"
#include "fs/paths.h"

namespace sorvika {

namespace {

// a·ln(a/e), 0 for a = 0.
double cell(double a, double e) { return a == 0 ? 0 : a * std::log(a / e); }

// Ending each value with \x1F keeps different splits apart: "ab", "c" and "a", "bc" would
// otherwise give the same key.
std::string key_of(const std::vector<std::string>& values) {
  std::string key;
  for (const auto& v : values) {
    key += v;
    key += '\x1F';
  }
  return key;
}

std::uint64_t words_of(const WordCounts& counts) {
  std::uint64_t n = 0;
  for (const CountRow& row : counts.rows) n += row.count;
  return n;
}

}  // namespace

void check_reference_columns(const std::vector<std::string>& target,
                             const WordCounts& reference) {
  if (target != reference.columns) {
    throw InputError("The reference counts other columns (" +
                     in_quotes(join_columns_text(reference.columns)) + ") than the target (" +
                     in_quotes(join_columns_text(target)) +
                     "), so no keywords were worked out.");
  }
}

Keywords keywords(const WordCounts& target, const WordCounts& reference,
                  std::uint64_t min_count) {
  check_reference_columns(target.columns, reference);
  const std::uint64_t n1 = words_of(target), n2 = words_of(reference);
  // Both totals are divisors below, so an empty side is refused before any row is made.
  if (n1 == 0 || n2 == 0) {
    throw InputError(std::string(n1 == 0 ? "The target" : "The reference") +
                     " holds no word to count, so no keywords were worked out.");
  }
  // By key: a and b.
  std::unordered_map<std::string, std::size_t> at;
  Keywords out;
  out.columns = target.columns;
  for (const CountRow& row : target.rows) {
    at.emplace(key_of(row.values), out.rows.size());
    out.rows.push_back({row.values, row.count, 0, 0, 0, 0});
  }
  for (const CountRow& row : reference.rows) {
    const auto [it, added] = at.emplace(key_of(row.values), out.rows.size());
    // Keys found only in the reference get a row with a target count of 0, so words the target
    // lacks are scored too.
    if (added) {
      out.rows.push_back({row.values, 0, row.count, 0, 0, 0});
    } else {
      out.rows[it->second].ref_count = row.count;
    }
  }
  // Runs once both counts are in, as the limit applies to their sum. The totals were taken
  // earlier, so raising min_count does not change the scores of the rows that stay.
  std::erase_if(out.rows, [&](const KeywordRow& r) { return r.count + r.ref_count < min_count; });
  const double N1 = static_cast<double>(n1), N2 = static_cast<double>(n2);
  for (KeywordRow& r : out.rows) {
    const double a = static_cast<double>(r.count), b = static_cast<double>(r.ref_count);
    const double e1 = N1 * (a + b) / (N1 + N2);
    const double e2 = N2 * (a + b) / (N1 + N2);
    // With 20 in 1000 words against 5 in 1000, both expected counts are 12.5 and ll is about 9.64.
    // Swapping the sides gives the same ll, while log_ratio goes from 2 to -2 and so shows the
    // direction.
    r.ll = 2 * (cell(a, e1) + cell(b, e2));
    // A zero becomes 0.5 to keep the logarithm finite: 4 against 0 with equal totals gives log2(8)
    // = 3.
    r.log_ratio = std::log2(((a == 0 ? 0.5 : a) / N1) / ((b == 0 ? 0.5 : b) / N2));
    r.simple_maths = (a * 1e6 / N1 + 1) / (b * 1e6 / N2 + 1);
  }
  std::sort(out.rows.begin(), out.rows.end(), [](const KeywordRow& x, const KeywordRow& y) {
    if (x.ll != y.ll) return x.ll > y.ll;
    return x.values < y.values;  // byte order of UTF-8 is code-point order
  });
  return out;
}

WordCounts reference_table(const std::filesystem::path& table) {
  return merge_count_tables({table});
}

Table keywords_table(const Keywords& keywords) {
  Table table;
  table.header = keywords.columns;
  table.header.insert(table.header.end(),
                      {"count", "ref_count", "ll", "log_ratio", "simple_maths"});
  // The header, these flags and the cells pushed below must keep the same order and number of
  // columns.
  table.numeric.assign(keywords.columns.size(), false);
  // Decimals are text in a workbook, as they are written.
  table.numeric.insert(table.numeric.end(), {true, true, false, false, false});
  table.rows.reserve(keywords.rows.size());
  for (const KeywordRow& r : keywords.rows) {
    std::vector<std::string> cells = r.values;
    cells.push_back(std::to_string(r.count));
    cells.push_back(std::to_string(r.ref_count));
    cells.push_back(fixed_decimals(r.ll, 4));
    cells.push_back(fixed_decimals(r.log_ratio, 4));
    cells.push_back(fixed_decimals(r.simple_maths, 4));
    table.rows.push_back(std::move(cells));
  }
  return table;
}

}  // namespace sorvika
