// A dictionary's compiled files checked before MeCab maps them. MeCab
// checks sizes and headers but trusts what is inside: a token's feature
// offset, its context IDs, the double array's bases. A damaged file makes it
// read outside the mapping and the process dies; here it is refused with a
// message naming the file, what is wrong and where.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvika {

// Checks the compiled files of the dictionary in `dicdir` (sys.dic, unk.dic,
// matrix.bin, char.bin) and the user dictionary `user_dic` compiled against
// it (when not given, those its dicrc names), each a regular file: every token's feature offset and context IDs, every
// double-array unit MeCab can reach, every leaf's token range, every
// character class's category and the unknown-word entries they name.
// Throws DictionaryError naming the file. Missing files are left to MeCab,
// which names them itself.
void check_dictionary_files(const std::filesystem::path& dicdir,
                            const std::optional<std::filesystem::path>& user_dic = {});

// Refuses (DictionaryError) a dicrc in `dicdir` that MeCab would misread:
// one that starts with a byte-order mark or has CR LF line ends, as
// Notepad saves it. A missing one is left to MeCab.
void check_dicrc(const std::filesystem::path& dicdir);

// The user dictionaries the dicrc in `dicdir` names ("userdic = a.dic,b.dic"),
// which MeCab loads when no other is given: the first such line's, as MeCab
// keeps a key's first value, split and each name as MeCab opens it. None
// when MeCab cannot read the dicrc (it then loads nothing and says why).
std::vector<std::filesystem::path> dicrc_user_dictionaries(const std::filesystem::path& dicdir);

// check_dictionary_files, done once: a dictionary that passed is
// remembered in the user's cache by its folder and each file's size and
// modification time, and checked again only when one of them changes.
void check_dictionary_once(const std::filesystem::path& dicdir,
                           const std::optional<std::filesystem::path>& user_dic = {});

// Forgets the checks check_dictionary_once remembered of `file` (a
// compiled user dictionary about to be removed), so that the cache does
// not keep a record for every words file ever compiled. Never fails.
void forget_checks_of(const std::filesystem::path& file);

// The charset a compiled dictionary file (sys.dic) was made for, as its
// header names it ("UTF-8", "EUC-JP", ...); "" when it cannot be read.
std::string dictionary_charset(const std::filesystem::path& dic);

// True for the names MeCab gives UTF-8 ("utf-8", "utf8", in any case).
bool is_utf8_charset(std::string_view charset);

// The folder MeCab loads when no dictionary is named: the first "dicdir" of
// the resource file it reads (default_resource_file: ~/.mecabrc, else
// $MECABRC, else the system's), as MeCab keeps a key's first value.
// Nothing when none can be read, or the file has a line MeCab stops at.
std::optional<std::filesystem::path> default_dicdir();

}  // namespace sorvika
