// How the page asks for input files. The program shows the real
// multiple-selection file dialog; tests supply the answer instead.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class wxWindow;

// The chosen full paths in UTF-8, or nothing when the user cancelled.
using FileChooser =
    std::function<std::optional<std::vector<std::string>>(wxWindow* parent)>;

// The dialog's filter: "Text files (*.txt)", matching .txt in any case.
std::string text_files_wildcard();

// Where the dialogs open: the folder last chosen from, kept between starts,
// while it exists; "" (the dialog's own choice) otherwise.
std::string dialog_folder();

// Shows "Choose Text files" for *.txt, several files of one folder at once.
std::optional<std::vector<std::string>> choose_with_dialog(wxWindow* parent);

// How the page asks for a words file: one CSV file, or nothing when the
// user cancelled.
using WordsChooser = std::function<std::optional<std::string>(wxWindow* parent)>;

// Shows "Choose a words file" for *.csv.
std::optional<std::string> choose_words_with_dialog(wxWindow* parent);

// How the Options page asks for a dictionary folder: its full path in
// UTF-8, or nothing when the user cancelled.
using FolderChooser = std::function<std::optional<std::string>(wxWindow* parent)>;

// Shows "Choose a dictionary folder" (the folder that holds sys.dic).
std::optional<std::string> choose_folder_with_dialog(wxWindow* parent);
