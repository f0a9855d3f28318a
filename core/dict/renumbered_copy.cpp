/*
 * Ties a renumbered copy to the stock dictionary it was made from by a text marker in the copy's
 * folder, and puts a matching copy ahead of that dictionary in a search list. The marker is the
 * stock identity, a heading line, then one line for each file of the copy. Writing and checking
 * build these parts with the same helpers and compare them as plain text, so a change of format
 * must reach both sides. The identity has to be taken first and the marker written last.
 */
#include "dict/renumbered_copy.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "dict/dictionary.h"
#include "fs/atomic_file.h"
#include "fs/content_hash.h"
#include "errors.h"
#include "fs/paths.h"

namespace sorvika {

namespace {

// A file that cannot be opened reads as empty text, which check_copy then turns down for lack of
// the heading.
std::string read_small(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  if (in) s << in.rdbuf();
  return s.str();
}

// "NAME SIZE MTIME" for a file, MTIME in nanoseconds; empty when it
// cannot be looked at.
std::string size_and_time(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return {};
  const auto time = std::filesystem::last_write_time(file, ec);
  if (ec) return {};
  return path_to_utf8(file.filename()) + " " + std::to_string(size) + " " +
         std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            time.time_since_epoch()).count());
}

// Between the stock dictionary's identity and the copy's own files.
constexpr std::string_view kCopyHeading = "copy\n";

}  // namespace

std::string dictionary_identity(const std::filesystem::path& stock) {
  std::error_code ec;
  // Resolves links and relative parts, so that one folder reached by two paths gets one identity.
  auto where = std::filesystem::weakly_canonical(stock, ec);
  if (ec) where = stock;
  std::string id = "sorvika verified copy 2\nof " + path_to_utf8(where) + "\n";
  for (const char* name : kDictionaryFiles) {
    const std::string line = size_and_time(stock / name);
    if (line.empty()) return {};
    id += line + "\n";
  }
  return id;
}

void mark_verified(const std::filesystem::path& copy,
                   const std::string& stock_identity) {
  // The identity ends in a newline, which check_copy needs in front of the heading to find where
  // the two parts meet.
  std::string marker = stock_identity;
  marker += kCopyHeading;
  for (const char* name : kDictionaryFiles) {
    const std::filesystem::path file = copy / name;
    // Taken before the hash, so that a file written to during hashing no longer matches its
    // recorded time.
    const std::string line = size_and_time(file);
    if (line.empty()) {
      throw InputError("Cannot look at " + in_quotes(path_to_utf8(file)) + ".");
    }
    marker += line + " " + hash_hex(hash_file(file)) + "\n";
  }
  // Opened only after each file is hashed: a throw above leaves the marker unwritten.
  AtomicFile out(copy / kVerifiedMarker);
  out.write(marker);
  out.commit();
}

CopyState check_copy(const std::filesystem::path& copy,
                     const std::filesystem::path& stock, CopyCheck check) {
  using Kind = CopyState::Kind;
  const std::string where = in_quotes(path_to_utf8(copy));
  // An empty path would make the marker's name relative to the current folder.
  if (copy.empty()) return {Kind::unverified, "there is no cache folder"};
  std::error_code ec;
  if (!std::filesystem::is_regular_file(copy / kVerifiedMarker, ec)) {
    return {Kind::unverified, where + " holds no verified renumbered copy"};
  }
  const std::string marker = read_small(copy / kVerifiedMarker);
  if (marker.rfind("sorvika verified copy 1\n", 0) == 0) {
    return {Kind::other_stock, where + " was made by an earlier sorvika-dic, which recorded less of it"};
  }
  const std::string id = dictionary_identity(stock);
  // `split` is the newline that ends the identity. With an identity of 120 bytes it is 119: bytes
  // 0 to 119 must equal `id`, and the file lines start at 119 + 1 + 5 = 125.
  const std::size_t split = marker.find(std::string("\n") + std::string(kCopyHeading));
  if (split == std::string::npos || marker.compare(0, split + 1, id) != 0 || id.empty()) {
    return {Kind::other_stock, where + " was made from another UniDic, or from " +
                                   in_quotes(path_to_utf8(stock)) + " before it was updated"};
  }
  // One line per loaded file, in order: "NAME SIZE MTIME HASH".
  std::istringstream files(marker.substr(split + 1 + kCopyHeading.size()));
  for (const char* name : kDictionaryFiles) {
    const std::filesystem::path file = copy / name;
    std::string recorded;
    // When the marker has too few lines this stays empty, and the file counts as changed.
    std::getline(files, recorded);
    // The hash follows the last space: in "NAME 100 5 ab12" that is at 10, and the first 10
    // characters are compared with `now`.
    const std::size_t last_space = recorded.rfind(' ');
    const std::string now = size_and_time(file);
    if (now.empty()) return {Kind::damaged, in_quotes(path_to_utf8(file)) + " is missing"};
    if (last_space == std::string::npos || recorded.compare(0, last_space, now) != 0) {
      return {Kind::damaged, in_quotes(path_to_utf8(file)) + " has changed since it was verified"};
    }
    if (check == CopyCheck::content &&
        recorded.substr(last_space + 1) != hash_hex(hash_file(file))) {
      return {Kind::damaged, in_quotes(path_to_utf8(file)) +
                                 " is damaged: its content is not what was verified"};
    }
  }
  // Good, with an empty `why`; the other returns all give a reason, so copy_problem's callers can
  // test for empty text alone.
  return {};
}

std::string copy_problem(const std::filesystem::path& copy,
                         const std::filesystem::path& stock, CopyCheck check) {
  return check_copy(copy, stock, check).why;
}

bool is_verified_copy_of(const std::filesystem::path& copy,
                         const std::filesystem::path& stock) {
  return copy_problem(copy, stock).empty();
}

std::vector<std::filesystem::path> with_verified_copy(
    std::vector<std::filesystem::path> dirs, const std::filesystem::path& copy,
    std::string* note) {
  return with_verified_copy(std::move(dirs), {CopyPlace{copy, "\"sorvika-dic prepare\""}}, note);
}

std::vector<std::filesystem::path> with_verified_copy(
    std::vector<std::filesystem::path> dirs, const std::vector<CopyPlace>& copies,
    std::string* note) {
  // Cleared first, because the loop below writes only into an empty note.
  if (note != nullptr) note->clear();
  for (auto it = dirs.begin(); it != dirs.end(); ++it) {
    if (first_dictionary({*it}).empty()) continue;
    std::string first_problem;
    for (const CopyPlace& place : copies) {
      if (place.dir.empty()) continue;
      const std::string problem = copy_problem(place.dir, *it);
      if (problem.empty()) {
        // Dictionary in B of {A, B} gives {A, copy, B}. The insertion invalidates `it`, so the
        // loop must not go on.
        dirs.insert(it, place.dir);
        if (note != nullptr) note->clear();
        return dirs;
      }
      // Only a copy that was once verified is worth a word: no copy at
      // all is the usual case.
      if (std::error_code ec; note != nullptr && note->empty() &&
                              std::filesystem::exists(place.dir / kVerifiedMarker, ec)) {
        *note = "The renumbered UniDic is not used: " + problem + ". Using " +
                in_quotes(path_to_utf8(*it)) + "; " + place.remake + " makes the copy again.";
      }
    }
    // Copies are compared with the first dictionary found only, even when none matched.
    break;
  }
  return dirs;
}

}  // namespace sorvika
