// A folder of a MeCab dictionary's sources (*.csv, matrix.def, char.def,
// unk.def, dicrc, ...; no sys.dic), compiled once for UTF-8 into the user's
// cache and used from there.
//
// MeCab's compiler ends its process on many kinds of bad input, in any of
// the dozen files it reads, and may crash on others; it also takes a few
// GB for a large dictionary. So it runs in a child process of our own
// ("sorvika-dic compile SRC OUT"): a bad folder ends only that child, and
// its memory goes back when it ends.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvika {

// True when `dir` holds a dictionary's sources: dicrc, matrix.def,
// char.def, unk.def and at least one *.csv.
bool holds_sources(const std::filesystem::path& dir);

// The source files `dir` lacks (of dicrc, matrix.def, char.def, unk.def,
// "*.csv"), joined with ", "; "" when none.
std::string missing_sources(const std::filesystem::path& dir);

// The charset the *.csv files of `dir` are written in, as MeCab's
// compiler names it: "UTF-8", "EUC-JP" or "CP932". Throws DictionaryError
// when they are in none of these. A file that is UTF-8 but for a few stray
// sequences (a character cut short) is UTF-8 when the folder is; with
// `warnings`, each file's stray places are said there (file, line, byte
// offset).
std::string sources_charset(const std::filesystem::path& dir,
                            std::vector<std::string>* warnings = nullptr);

// Compiles the sources in `src` into `out` (an empty folder that exists)
// for UTF-8, in this process, and loads the result once: the work of
// "sorvika-dic compile". MeCab's compiler may end the process on bad
// input: only for a process that may end so. Throws DictionaryError.
void compile_sources_here(const std::filesystem::path& src, const std::filesystem::path& out);

// The folder in the user's cache that the sources in `src`, as they are
// now (each file's name, size and modification time), are compiled to;
// empty when there is no cache folder.
std::filesystem::path compiled_sources_dir(const std::filesystem::path& src);

// compiled_sources_dir(src) when the sources as they are now were compiled
// there whole; else empty.
std::filesystem::path already_compiled(const std::filesystem::path& src);

// What a compile is at, for a person, and how far (0..1).
using CompileProgress = std::function<void(std::string_view what, double done)>;

// The compiled folder of the sources in `src`, compiling them first when
// they are not yet (by running `compiler` with "compile SRC OUT"). The
// compile is written into a folder beside its place and renamed into place
// whole, under the place's FolderLock: a second process waits, then finds
// it done. Throws DictionaryError (MeCab's reason, for sources it cannot
// take) or OutputError (the cache cannot be written).
std::filesystem::path compiled_sources(const std::filesystem::path& src,
                                       const CompileProgress& progress = {});
std::filesystem::path compiled_sources(const std::filesystem::path& src,
                                       const CompileProgress& progress,
                                       const std::filesystem::path& compiler);

// Written into a compiled folder once it is whole: what it was compiled from.
inline constexpr const char* kCompiledMarker = "sorvika-compiled.txt";

}  // namespace sorvika
