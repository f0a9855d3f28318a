// How the page asks, once per run, before anything is written, whether
// files that are not UTF-8 may be read in the encodings they look to be
// in. The program shows a message dialog; tests supply the answer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class wxWindow;

struct FileEncoding {
  std::string name;      // the file's name, as the list shows it
  std::string encoding;  // "Shift_JIS", "UTF-16LE", ...
};

// True to read the files as shown, false to tag nothing.
using EncodingAsker =
    std::function<bool(wxWindow* parent, const std::vector<FileEncoding>& files)>;

// At most this many files are named; the rest are counted.
inline constexpr std::size_t kMaxNamedFiles = 10;

// The dialog's text.
std::string encoding_question(const std::vector<FileEncoding>& files);

// Asks with a message dialog offering "Read them as shown" and "Cancel".
bool ask_with_dialog(wxWindow* parent, const std::vector<FileEncoding>& files);
