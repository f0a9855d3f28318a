#include "about.h"

#include <string>

#include "dict/dictionary.h"
#include "fs/paths.h"
#include "sorvika_version.h"

namespace {

// Who made the dictionary and under which licence, by the kind it is.
std::string dictionary_credit(const std::filesystem::path& dir) {
  if (dir.empty()) return "No dictionary is installed yet.";
  const sorvika::DictionaryDescription d = sorvika::describe_dictionary(dir);
  const std::string in_use = "Dictionary in use: " + d.title() + ", in " +
                             sorvika::path_to_utf8(d.folder) + ", ";
  if (d.name.rfind("UniDic", 0) == 0) {
    return in_use + "by the National Institute for Japanese Language and Linguistics, "
                    "under a triple licence: BSD, GPL or LGPL.";
  }
  if (d.name == "IPADIC") {
    return in_use + "by the Nara Institute of Science and Technology, under its own "
                    "licence (use, copying and distribution free, its notice kept).";
  }
  if (d.name == "NAIST-jdic") {
    return in_use + "by the Nara Institute of Science and Technology, under the BSD "
                    "licence.";
  }
  if (d.name == "JUMANDIC") {
    return in_use + "by Kyoto University, under the BSD licence.";
  }
  return in_use + "under the licence its authors give with it.";
}

}  // namespace

wxString about_text(const std::filesystem::path& dictionary) {
  std::string text =
      "\n\n\n\n"
      "Sorvika, Japanese annotation tool for Windows " SORVIKA_VERSION ".\n"
      "© 2026 the Sorvika developers; free software under the BSD 3-Clause "
      "licence. Words are analysed by MeCab.\n" +
      dictionary_credit(dictionary.empty() ? sorvika::dictionary_in_use() : dictionary) +
      "\n\n"
      "To cite: The Sorvika developers (2026). Sorvika " SORVIKA_VERSION ": Japanese "
      "annotation tool for Windows [Computer software].";
#ifndef _WIN32
  // Offered here once and quietly, never in the way: on Linux the stock
  // UniDic serves until the user makes the faster copy. (The Windows
  // package ships it renumbered.)
  const auto stock = sorvika::first_dictionary(sorvika::stock_unidic_candidates());
  if (!stock.empty() &&
      !sorvika::is_verified_copy_of(sorvika::renumbered_unidic_dir(), stock)) {
    text += "\n\nFaster analyses, same results: run \"sorvika-dic prepare\" once "
            "(a renumbered UniDic).";
  }
#endif
  return wxString::FromUTF8(text);
}

About::About(wxWindow* parent) : wxPanel(parent) {
  // No sizer: the text keeps its natural size at the top-left corner.
  info = new wxStaticText(this, wxID_ANY, about_text());
}

void About::show_dictionary(const std::string& dicdir) {
  info->SetLabel(about_text(dicdir.empty() ? std::filesystem::path()
                                           : sorvika::path_from_utf8(dicdir)));
}
