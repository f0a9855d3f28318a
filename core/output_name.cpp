/*
 * Makes an output's name from its input's: "_TAG" goes before a final ".txt" of any case, else
 * "_TAG.txt" is added, so "a.TXT" gives "a_TAG.TXT" and "a.csv" gives "a.csv_TAG.txt".
 */
#include "output_name.h"

#include <algorithm>
#include <cctype>

namespace sorvika {

std::string output_name(std::string_view input_name) {
  constexpr std::string_view ending = ".txt";
  std::string name(input_name);
  const bool txt_in_any_case =
      name.size() >= ending.size() &&
      std::equal(ending.begin(), ending.end(), name.end() - ending.size(),
                 [](char a, char b) {
                   // std::tolower is undefined for negative values, which a plain char of a UTF-8
                   // name may have.
                   return a == std::tolower(static_cast<unsigned char>(b));
                 });
  if (txt_in_any_case) {
    name.insert(name.size() - ending.size(), "_TAG");
  } else {
    name += "_TAG.txt";
  }
  return name;
}

}  // namespace sorvika
