// Collocates: the words that keep company with a node word, within a
// window of words around each of its uses in a line, scored against how
// often they occur anywhere (MI, t, log-likelihood and logDice), from the
// same analysis as the counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/tag_run.h"
#include "study/word_condition.h"
#include "tag/columns.h"
#include "tag/mecab_model.h"
#include "write/table_file.h"

namespace sorvika {

struct CollocateOptions {
  WordCondition node;
  std::vector<Column> columns;      // what a collocate is (default lemma,pos)
  std::vector<WordCondition> skip;  // words left out: they take no place
  std::size_t left = 5, right = 5;  // words before and after each node word
  std::uint64_t min_count = 1;      // rows with O at least this
};

struct CollocateRow {
  std::vector<std::string> values;
  std::uint64_t count = 0;  // O: distinct positions in the windows holding the key
  std::uint64_t total = 0;  // f_c: the key's count among all words
  double mi = 0, t = 0, ll = 0, logdice = 0;
};

enum class CollocateOrder { ll, mi, t, logdice, count };
// A window "L,R": words before and after, two whole numbers up to 1000.
// False, the numbers untouched, for anything else.
bool parse_window(std::string_view text, std::size_t& left, std::size_t& right);

// "ll", "mi", "t", "logdice" or "count"; nothing for anything else.
std::optional<CollocateOrder> parse_collocate_order(std::string_view text);

struct Collocates {
  std::vector<std::string> columns;
  std::uint64_t words = 0;      // N: every word counted, after the skips
  std::uint64_t node = 0;       // f_n: the words the node picks
  std::uint64_t positions = 0;  // R₁: distinct positions in at least one window
  std::vector<CollocateRow> rows;
};

struct CollocateResult {
  Collocates collocates;
  RunResult run;
  std::vector<std::string> unpicked;  // conditions that picked no word
};

// Works the collocates out over every task's input, as count_words runs.
// E = R₁·f_c/N; mi = log₂(O/E); t = (O − E)/√O; logdice =
// 14 + log₂(2·O/(f_n + f_c)); ll = 2 Σ Oᵢⱼ ln(Oᵢⱼ/Eᵢⱼ) over O₁₁ = O,
// O₁₂ = R₁ − O, O₂₁ = f_c − O, O₂₂ = N − R₁ − f_c + O, with Eᵢⱼ the row's
// sum times the column's over N, a zero cell adding 0.
CollocateResult find_collocates(const MecabModel& model, const std::vector<TagTask>& tasks,
                                const CollocateOptions& options,
                                const RunOptions& run = {});

// Sorts rows: by the measure, highest first, then by the key.
void sort_collocates(std::vector<CollocateRow>& rows, CollocateOrder order);

// The table: the columns, count, total, mi, t, ll, logdice (4 decimals).
Table collocates_table(const Collocates& collocates);

}  // namespace sorvika
