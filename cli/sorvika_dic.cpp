// sorvika-dic: a copy of UniDic with its context IDs renumbered by use,
// which MeCab analyses faster with, and the same analyses.
//   sorvika-dic count [--dicdir DIR] MAPDIR TEXT...
//   sorvika-dic apply [--maps MAPDIR] FROM TO
//   sorvika-dic prepare [--system] [--dicdir DIR] [--maps MAPDIR]
//   sorvika-dic verify [--system] [--dicdir DIR]
//   sorvika-dic info [DIR]
//   sorvika-dic compile SRC OUT
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "dict/dic_compare.h"
#include "dict/dic_renumber.h"
#include "dict/dictionary.h"
#include "dict/source_dictionary.h"
#include "errors.h"
#include "fs/atomic_file.h"
#include "fs/folder_lock.h"
#include "fs/paths.h"
#include "sorvika_version.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef _WIN32
namespace sorvika {
// The maps learnt from Japanese text in Debian (packaging/unidic-maps),
// built in; empty when the build had none.
extern const std::string_view kBuiltInLeftMap;
extern const std::string_view kBuiltInRightMap;
}  // namespace sorvika
#endif

namespace {

namespace fs = std::filesystem;

// One text serves two ends: --help prints it to standard output with status 0, and usage_error
// prints it to standard error after the complaint, with status 2.
constexpr const char* kUsage =
    "Usage: sorvika-dic prepare [--system] [--dicdir DIR] [--maps MAPDIR]\n"
    "       sorvika-dic verify [--system] [--dicdir DIR]\n"
    "       sorvika-dic info [DIR]\n"
    "       sorvika-dic apply [--maps MAPDIR] FROM TO\n"
    "       sorvika-dic count [--dicdir DIR] MAPDIR TEXT...\n"
    "       sorvika-dic compile SRC OUT\n"
    "\n"
    "MeCab analyses faster with a UniDic whose context IDs are numbered by\n"
    "how often they are used; the analyses stay byte for byte the same.\n"
    "\n"
    "  prepare  makes such a copy of the installed UniDic in the cache folder\n"
    "           ($XDG_CACHE_HOME/sorvika/unidic or ~/.cache/sorvika/unidic),\n"
    "           checks it against the original, and Sorvika uses it from then\n"
    "           on (about 725 MB); a second prepare waits for the first.\n"
    "           With the built-in maps, for UniDic 3.1 only (they were\n"
    "           learnt on it)\n"
    "  verify   reads the copy in the cache folder whole and checks that it\n"
    "           is as it was verified, and a copy of the UniDic installed now\n"
    "  apply    writes a renumbered copy of the compiled dictionary in FROM\n"
    "           to the new folder TO\n"
    "  info     says which dictionary a run uses (or the one in DIR): its\n"
    "           folder, kind, charset and field names, and whether it is a\n"
    "           verified renumbered copy\n"
    "  count    analyses the TEXT files and writes the orders of the IDs\n"
    "           they use to MAPDIR (left-ids.txt, right-ids.txt)\n"
    "  compile  compiles the dictionary sources in SRC (*.csv, matrix.def,\n"
    "           char.def, unk.def, dicrc; in UTF-8, EUC-JP or Shift_JIS) into\n"
    "           the folder OUT, for UTF-8. Sorvika does this by itself, into\n"
    "           the cache folder, when --dicdir or the window names sources\n"
    "\n"
    "  --dicdir DIR  the dictionary to start from (default: UniDic, found as\n"
    "                sorvika-tag finds it)\n"
    "  --maps DIR    the maps to use (default: those built in, learnt from\n"
    "                Japanese text in Debian for Debian's UniDic)\n"
    "  --system      prepare or verify the copy every user's runs take,\n"
    "                /var/lib/sorvika/unidic, rather than the cache folder's\n"
    "                (as root; the Debian package does this at install and\n"
    "                again whenever UniDic is updated)\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "\n"
    "Exit status: 0 done (for verify: the copy is good), 1 failed or, for\n"
    "verify, no good copy (the message says why), 2 usage error.\n";

// Returns the status as well as printing, so that a job can end with "return usage_error(...)" and
// main passes the 2 on.
int usage_error(const std::string& message) {
  std::cerr << "sorvika-dic: " << message << "\n" << kUsage;
  return 2;
}

// Messages go to standard error, which leaves standard output to the description that info prints.
// std::endl flushes each one, so that a message is seen before the long step it announces begins.
void say(const std::string& what) { std::cerr << "sorvika-dic: " << what << std::endl; }

#ifndef _WIN32
// Progress in tenths, one line each, so that logs read well too.
sorvika::Progress tenths() {
  // The last name and tenth live in the closure, so each call of tenths() starts afresh. Starting
  // at -1 lets a first report of 0.0 through as "0%". A done of 0.37 gives 3 and prints "30%";
  // 0.39 gives 3 again and is silent; 0.4 prints "40%". A new name prints again even at the same
  // tenth.
  return [last = std::string(), tenth = -1](std::string_view what, double done) mutable {
    const int t = static_cast<int>(done * 10);
    if (what == last && t == tenth) return;
    last = what;
    tenth = t;
    std::cerr << "sorvika-dic: writing " << what << " " << t * 10 << "%" << std::endl;
  };
}

// Maps come as a pair from one place: a named folder replaces both built-in ones, and a build in
// which either built-in map is empty counts as having none. The error is thrown rather than
// returned, and main turns it into status 1.
sorvika::IdMaps maps_from(const std::optional<std::string>& dir) {
  if (dir) return sorvika::read_maps(sorvika::path_from_utf8(*dir));
  if (sorvika::kBuiltInLeftMap.empty() || sorvika::kBuiltInRightMap.empty()) {
    throw sorvika::DictionaryError(
        "This sorvika-dic was built without maps: name some with --maps.");
  }
  return {sorvika::parse_map(sorvika::kBuiltInLeftMap, "built-in left-ids.txt"),
          sorvika::parse_map(sorvika::kBuiltInRightMap, "built-in right-ids.txt")};
}

// A folder named with --dicdir is returned as given, without a look inside; what it holds is found
// out by the code that loads or describes it. Without one, the first dictionary among the stock
// candidates is taken, and an empty path from that search becomes an error here, so callers need
// not test for it.
fs::path stock_dictionary(const std::optional<std::string>& dicdir) {
  if (dicdir) return sorvika::path_from_utf8(*dicdir);
  fs::path stock = sorvika::first_dictionary(sorvika::stock_unidic_candidates());
  if (stock.empty()) {
    throw sorvika::DictionaryError(
        "No UniDic found to start from; name one with --dicdir.");
  }
  return stock;
}

// Feeds each line of the texts to one ContextCounter, then turns its two count arrays into the
// left and right map files. args[0] is MAPDIR and the texts follow it, hence at least two
// arguments.
int count_job(const std::optional<std::string>& dicdir, const std::vector<std::string>& args) {
  if (args.size() < 2) return usage_error("count needs MAPDIR and at least one TEXT.");
  const fs::path stock = stock_dictionary(dicdir);
  const auto model = sorvika::load_dictionary(stock);
  sorvika::ContextCounter counter(*model);
  std::uint64_t lines = 0, bytes = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Each text is opened only when its turn comes. One that cannot be opened throws, which drops
    // the counts of the texts before it; as nothing is written until all have been read, MAPDIR is
    // then left untouched.
    std::ifstream in(sorvika::path_from_utf8(args[i]), std::ios::binary);
    if (!in) throw sorvika::InputError("Cannot read " + sorvika::in_quotes(args[i]) + ".");
    say("counting " + args[i]);
    for (std::string line; std::getline(in, line);) {
      // Only getline's LF is gone at this point, so a CR LF text would otherwise have its CR
      // analysed as part of the line. A line "abc" followed by CR LF is counted as 3 bytes: the
      // total leaves line ends out.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      counter.add_line(line);
      ++lines;
      bytes += line.size();
    }
  }
  const auto& counts = counter.counts();
  const fs::path out = sorvika::path_from_utf8(args[0]);
  fs::create_directories(out);
  std::string names;
  // Each name is put after a space of its own, so the list can follow the word "of" directly:
  // "a.txt" and "b.txt" give " a.txt b.txt". Only file names are kept, not the folders the texts
  // lay in.
  for (std::size_t i = 1; i < args.size(); ++i) {
    names += ' ';
    names += sorvika::path_to_utf8(sorvika::path_from_utf8(args[i]).filename());
  }
  const std::string comment =
      "Context IDs of " + sorvika::path_to_utf8(stock) + " by how many\n" +
      "of MeCab's cost lookups they took part in, over every lattice node of\n" +
      std::to_string(lines) + " lines (" + std::to_string(bytes) + " bytes) of" + names +
      ".\nMade by sorvika-dic count; used by sorvika-dic apply and prepare.";
  // The two rounds differ only in the array, the file name and the label. Each file has its own
  // AtomicFile and its own commit, left before right.
  for (const bool left : {true, false}) {
    const auto& c = left ? counts.left : counts.right;
    std::size_t seen = 0;
    // The comparison adds 1 or 0, so this counts the IDs used at least once, not their uses:
    // counts of 5, 0 and 2 give 2, reported as "2 of 3 used".
    for (auto n : c) seen += n > 0;
    sorvika::AtomicFile file(out / (left ? sorvika::kLeftMapFile : sorvika::kRightMapFile));
    file.write(sorvika::format_map(
        sorvika::order_by_count(c), c,
        std::string(left ? "Left (lcAttr)" : "Right (rcAttr)") + " IDs. " + comment));
    file.commit();
    say(std::string(left ? "left" : "right") + " IDs: " + std::to_string(seen) +
        " of " + std::to_string(c.size()) + " used");
  }
  return 0;
}

// renumber_dictionary does the work; this adds the maps, the progress lines and a message for when
// another run holds the target. maps_from is evaluated before the call begins, so missing maps end
// the job before any copying.
int apply_job(const std::optional<std::string>& maps_dir, const std::vector<std::string>& args) {
  if (args.size() != 2) return usage_error("apply needs FROM and TO.");
  // The steady clock is not moved when the system's time is set, so the seconds reported at the
  // end cannot come out negative or jump.
  const auto start = std::chrono::steady_clock::now();
  sorvika::renumber_dictionary(sorvika::path_from_utf8(args[0]),
                               sorvika::path_from_utf8(args[1]), maps_from(maps_dir),
                               tenths(), [&] {
                                 say("another sorvika-dic is writing " + args[1] + ", waiting");
                               });
  say("wrote " + args[1] + " in " +
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::steady_clock::now() - start).count()) +
      " s");
  return 0;
}

// Adds up only the files named in kLoadedFiles, so sources or notes lying in the same folder do
// not count. This file_size overload throws when a file is missing, which is why prepare_job calls
// check_dictionary first.
std::uint64_t folder_bytes(const fs::path& dir) {
  std::uint64_t n = 0;
  for (const char* f : sorvika::kLoadedFiles) {
    n += fs::file_size(dir / f);
  }
  return n;
}

// Rounds up to whole decimal megabytes: 1 byte gives "1 MB", 1000000 bytes still "1 MB", and
// 1000001 bytes "2 MB".
std::string megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + 999999) / 1000000) + " MB";
}

// Picks the folder that prepare and verify work on, so that both mean the same copy for the same
// --system. An empty cache path is turned into an error here, before a caller can lock, look into
// or remove anything by it.
fs::path cache_copy(bool system) {
  if (system) return sorvika::system_renumbered_unidic_dir();
  const fs::path copy = sorvika::renumbered_unidic_dir();
  if (copy.empty()) {
    throw sorvika::OutputError("No cache folder: neither XDG_CACHE_HOME nor HOME is set.");
  }
  return copy;
}

// Waits for another sorvika-dic at work on the copy, rather than failing:
// the first one's copy is usually what the second wanted.
std::function<void()> say_waiting(const fs::path& copy) {
  // The path is captured by value, so the returned function keeps its own copy and does not depend
  // on the caller's variable.
  return [copy] {
    say("another sorvika-dic is preparing " + sorvika::path_to_utf8(copy) + ", waiting");
  };
}

// The built-in maps were learnt on UniDic 3.1, and a copy made with the
// maps of another dictionary would be no faster: other dictionaries are
// used as they are, unless maps learnt on them are given.
void refuse_other_than_unidic_3_1(const fs::path& stock) {
  // rfind with position 0 tests the start of the name only: "UniDic 3.1.0" passes, while "UniDic
  // 2.1.2" is refused. The bare "UniDic" must match whole, as a longer name without the 3.1 may be
  // another release.
  const std::string name = sorvika::describe_dictionary(stock).name;
  // Debian's dicrc names no version; UniDic's own releases do.
  if (name == "UniDic" || name.rfind("UniDic 3.1", 0) == 0) return;
  throw sorvika::DictionaryError(
      "Renumbering applies to UniDic 3.1 only, and " +
      sorvika::in_quotes(sorvika::path_to_utf8(stock)) + " holds " + name +
      ": Sorvika uses it as it is.");
}

// Builds the copy in a side folder, compares its analyses with the original's, marks it and only
// then moves it into place. The steps depend on their order: cheap ways out come first, then the
// lock, then the checks that may refuse, and only after those is an earlier copy deleted.
int prepare_job(const std::optional<std::string>& dicdir, const std::optional<std::string>& maps_dir,
                bool system) {
  const auto start = std::chrono::steady_clock::now();
  const fs::path stock = stock_dictionary(dicdir);
  const fs::path copy = cache_copy(system);
  // A user's own copy would be a waste of disk when the system copy already matches this stock.
  // This is asked before the lock is taken, so such a run neither waits nor creates anything. With
  // --system the test is skipped, as the two paths are then the same and the check under the lock
  // covers it.
  if (const fs::path everyones = sorvika::system_renumbered_unidic_dir();
      !system && !everyones.empty() && sorvika::is_verified_copy_of(everyones, stock)) {
    say("every user's runs already take " + sorvika::path_to_utf8(everyones) +
        ", a verified renumbered copy of " + sorvika::path_to_utf8(stock) + "; nothing to do.");
    return 0;
  }
  // Everything from here on, the cleanup among it, under the copy's lock.
  const sorvika::FolderLock lock(copy, say_waiting(copy));
  // Asked only once the lock is held: a second prepare that waited for the first finds the
  // finished copy here and ends with 0 instead of making it again.
  if (sorvika::is_verified_copy_of(copy, stock)) {
    say(sorvika::path_to_utf8(copy) + " is already a verified renumbered copy of " +
        sorvika::path_to_utf8(stock) + "; nothing to do.");
    return 0;
  }
  // The clean-up calls below take this error code, so that a failure to look or to delete does not
  // throw and hide the refusal being handled.
  std::error_code ec;
  try {
    // Maps given with --maps lift the restriction to UniDic 3.1, since they may have been learnt
    // on the dictionary in hand.
    if (!maps_dir) refuse_other_than_unidic_3_1(stock);
  } catch (const sorvika::DictionaryError&) {
    // A copy of the UniDic that was there before is of no use any more.
    if (fs::exists(copy / sorvika::kRenumberedMarker, ec)) fs::remove_all(copy, ec);
    // The refusal still reaches main after the clean-up, which prints its text and ends with
    // status 1.
    throw;
  }
  // Maps and stock are both read and checked before the earlier copy is removed, so a mistyped
  // --maps or a broken stock dictionary costs the user nothing.
  const sorvika::IdMaps maps = maps_from(maps_dir);
  sorvika::check_dictionary(stock);
  // A stale or unverified copy of ours is of no use: its space is needed.
  if (fs::exists(copy / sorvika::kRenumberedMarker, ec)) {
    say("removing the earlier copy in " + sorvika::path_to_utf8(copy));
    // Reached only when the folder holds kRenumberedMarker. That marker is the sign that the
    // folder is a renumbered copy; a folder without it is not deleted here.
    fs::remove_all(copy, ec);
  }
  // The lock matters here: with it held, a side folder found beside the copy belongs to no
  // sorvika-dic still at work on the same copy.
  for (const fs::path& left : sorvika::remove_leftover_side_folders(copy)) {
    say("removed " + sorvika::path_to_utf8(left) + ", left by a run that was interrupted");
  }
  // The estimate is the size of the stock's loaded files plus a fixed margin: 700000000 bytes of
  // files ask for 732000000 free.
  const std::uint64_t needed = folder_bytes(stock) + 32'000'000;
  // Measured after the removals above, so the space they freed counts. The parent folder is asked
  // because the copy itself may not exist at this point.
  const std::uint64_t available = fs::space(copy.parent_path()).available;
  if (available < needed) {
    throw sorvika::OutputError(
        "Not enough free space in " + sorvika::in_quotes(sorvika::path_to_utf8(copy.parent_path())) +
        ": the copy needs " + megabytes(needed) + ", " + megabytes(available) +
        " are available.");
  }
  // Taken before the first byte is copied and compared again after the check. The same value goes
  // into the marker, so it describes the dictionary the copy was really made from, not one
  // installed meanwhile.
  const std::string identity = sorvika::dictionary_identity(stock);
  say("copying " + sorvika::path_to_utf8(stock) + " with its context IDs renumbered (" +
      megabytes(needed) + " of " + megabytes(available) + " free)");
  // Until verified, the copy lives under another name: nothing picks it up.
  sorvika::SideFolder unverified(copy, sorvika::SideFolder::Kind::partial);
  // Written to the side folder's path, not to copy, so a run that fails or is killed in the middle
  // leaves nothing under the final name.
  sorvika::write_renumbered(stock, unverified.path(), maps, tenths());
  // The copy's context IDs differ from UniDic's, and nothing of Sorvika
  // shows them (no %phl/%phr node format, no node->lcAttr): what it shows
  // is compared here, and must be byte for byte the same.
  say("checking the copy's analyses against the original");
  // An empty string means that no difference was found in the sample; otherwise the text describes
  // one and is quoted in the error.
  const std::string difference =
      sorvika::compare_analyses(stock, unverified.path(), sorvika::kCheckSample);
  // Two separate reasons to reject the copy. When both hold, the message tells of the difference,
  // as the text about a changed dictionary is chosen only when difference is empty. Throwing here
  // skips the marking, the move and the release() below, so the folder is still the SideFolder's
  // to discard.
  if (!difference.empty() || sorvika::dictionary_identity(stock) != identity) {
    throw sorvika::DictionaryError(
        difference.empty() ? sorvika::path_to_utf8(stock) + " changed while it was copied; try again."
                           : "The renumbered copy analyses differently (" + difference +
                                 "); it was removed. Sorvika keeps using " +
                                 sorvika::path_to_utf8(stock) + ".");
  }
  // Marked before the move, so the folder appears under its final name with the marker already
  // inside. The other way round, a run killed between the two steps would leave an unmarked copy
  // in place.
  sorvika::mark_verified(unverified.path(), identity);
  sorvika::move_into_place(unverified.path(), copy);
  // The folder is no longer at the side path once moved, so the SideFolder gives up its charge of
  // it. Releasing before the move would leave the partial folder behind if the move threw.
  unverified.release();
  say("verified and ready in " + sorvika::path_to_utf8(copy) + " (" +
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::steady_clock::now() - start).count()) +
      " s); Sorvika uses it from now on, until UniDic is updated.");
  return 0;
}

// Reads the whole copy: a byte changed on the disk since prepare shows,
// which the size and time checked at every load cannot see.
int verify_job(const std::optional<std::string>& dicdir, bool system) {
  // The stock is needed as well as the copy: a copy whose bytes are intact is still not good if it
  // was made from another UniDic than the one found now.
  const fs::path stock = stock_dictionary(dicdir);
  const fs::path copy = cache_copy(system);
  // Held for the whole check, so that a prepare cannot replace the folder while it is being read,
  // and so that the marker removed below belongs to the copy that was examined.
  const sorvika::FolderLock lock(copy, say_waiting(copy));
  const sorvika::CopyState state =
      sorvika::check_copy(copy, stock, sorvika::CopyCheck::content);
  if (state.kind == sorvika::CopyState::Kind::damaged) {
    // Its size and time may still match: without the marker no load
    // takes it any more.
    std::error_code ec;
    // Only kVerifiedMarker goes. prepare_job recognises a copy it may delete by kRenumberedMarker,
    // which this leaves alone. A failure to remove it is ignored, as the status below says that
    // the copy is not good in either case.
    fs::remove(copy / sorvika::kVerifiedMarker, ec);
  }
  // Takes in the damaged state handled above and the other states short of good, such as a copy of
  // another dictionary; for those the marker stays, and the user is told the reason and the
  // command to run.
  if (state.kind != sorvika::CopyState::Kind::good) {
    say("the renumbered copy is not good: " + state.why + ". Sorvika uses " +
        sorvika::path_to_utf8(stock) + " instead; \"sorvika-dic prepare" +
        (system ? " --system" : "") + "\" makes the copy again.");
    return 1;
  }
  say(sorvika::path_to_utf8(copy) + " is whole: a verified renumbered copy of " +
      sorvika::path_to_utf8(stock) + ".");
  return 0;
}

#endif

int info_job(const std::vector<std::string>& positional) {
  if (positional.size() > 1) return usage_error("info takes at most one folder.");
  // An empty name would become an empty path, which the test below reports as no dictionary being
  // installed; a script's unset variable deserves the truer message.
  if (!positional.empty() && positional[0].empty()) {
    return usage_error("info was given an empty folder name.");
  }
  const fs::path dir = positional.empty() ? sorvika::dictionary_in_use()
                                          : sorvika::path_from_utf8(positional[0]);
  if (dir.empty()) {
    say("no dictionary found: no UniDic is installed and MeCab names no default.");
    return 1;
  }
  std::error_code ec;
  // A folder of sources passes without sys.dic, because it can be described too: its charset is
  // then shown as "UTF-8, once compiled". With the error code, a folder that does not exist simply
  // counts as having no sys.dic.
  if (!fs::is_regular_file(dir / "sys.dic", ec) && !sorvika::holds_sources(dir)) {
    say(sorvika::in_quotes(sorvika::path_to_utf8(dir)) + " holds no compiled dictionary (no sys.dic).");
    return 1;
  }
  const sorvika::DictionaryDescription d = sorvika::describe_dictionary(dir);
  std::string fields;
  // The comma goes before every field but the first, told by fields still being empty: "pos" and
  // "lemma" give "pos,lemma".
  for (const auto& f : d.fields) fields += (fields.empty() ? "" : ",") + f;
  // The edition, sources and warning lines bring their own line end and are left out whole when
  // there is nothing to say; the other labels are printed in every case, with a stand-by text such
  // as "unknown" or "no".
  std::cout << "folder:  " << sorvika::path_to_utf8(d.folder) << "\n"
            << "kind:    " << d.name << "\n"
            << (d.edition.empty() ? "" : "edition: " + d.edition + "\n")
            << "charset: "
            << (!d.charset.empty()   ? d.charset
                : d.sources.empty() ? std::string("unknown")
                                    : std::string("UTF-8, once compiled"))
            << "\n"
            << "fields:  " << (fields.empty() ? "not named (f0, f1, ...)" : fields) << "\n"
            << (d.sources.empty() ? std::string() : "sources: " + d.sources + "\n")
            << [&] {
                 std::string lines;
                 for (const auto& w : d.source_warnings) lines += "warning: " + w + "\n";
                 return lines;
               }()
            << "renumbered copy: "
            << (!d.renumbered_copy        ? std::string("no")
                : d.copy_problem.empty() ? std::string("yes, verified")
                                         : "not good: " + d.copy_problem)
            << "\n"
            << "engine:  "
            << (d.engine_refusal.empty() ? std::string("Sorvika's own, with MeCab's results")
                                         : "MeCab's, as " + d.engine_refusal)
            << "\n";
  return 0;
}

// What sorvika's programs run in a child process when they are given a
// folder of sources: MeCab's compiler may end it, not them.
int compile_job(const std::vector<std::string>& positional) {
#ifdef _WIN32
  // A crash of MeCab's compiler ends this process quietly, for the parent
  // to report: no error dialog, and no debugger started (Wine starts one).
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_EXECUTE_HANDLER; });
#endif
  if (positional.size() != 2) return usage_error("compile needs SRC and OUT.");
  const fs::path src = sorvika::path_from_utf8(positional[0]);
  const fs::path out = sorvika::path_from_utf8(positional[1]);
  std::error_code ec;
  // The result is not judged here: a folder that already exists serves as well as a new one, so
  // the is_directory test below decides.
  fs::create_directories(sorvika::os_path(out), ec);
  // MeCab's compiler would end the process itself on a place it cannot
  // write: told here, with the usual status.
  if (!fs::is_directory(sorvika::os_path(out), ec)) {
    say("Cannot make the folder " + sorvika::in_quotes(positional[1]) + " to compile into" +
        (ec ? ": " + ec.message() : std::string(": a file of that name is there")) + ".");
    return 1;
  }
  // Runs MeCab's compiler inside this process. Should it end the process, the line below is never
  // said, so "compiled" appears only after a return from it.
  sorvika::compile_sources_here(src, out);
  say("compiled " + positional[0] + " into " + positional[1]);
  return 0;
}

}  // namespace

// Reads all options first, whatever the job, and leaves it to the dispatch below to refuse those
// that the chosen job does not take.
int main(int argc, char** argv) {
  const std::vector<std::string> all = sorvika::cli::utf8_arguments(argc, argv);
  // Drops the program's name. An empty argument list is possible, and stepping one past its
  // beginning would be undefined, hence the 0.
  std::vector<std::string> args(all.begin() + (all.empty() ? 0 : 1), all.end());
  if (args.empty()) return usage_error("no job given.");
  // Known only in first place: "info --help" falls to the option loop and is refused there as an
  // unknown option, with status 2.
  if (args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    return 0;
  }
  if (args[0] == "--version") {
    std::cout << "sorvika-dic " SORVIKA_VERSION "\n";
    return 0;
  }
  const std::string job = args[0];
  std::optional<std::string> dicdir, maps;
  bool system = false;
  std::vector<std::string> positional;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--system") {
      system = true;
    } else if (args[i] == "--dicdir" || args[i] == "--maps") {
      // The next argument is the value whatever it looks like, so "--maps --system" names a folder
      // called "--system". When an option is repeated, the last value counts.
      if (i + 1 >= args.size()) return usage_error(args[i] + " needs a value.");
      (args[i] == "--dicdir" ? dicdir : maps) = args[i + 1];
      ++i;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      // A lone "-" does not get here: it is one character long, so it is kept as a positional
      // argument, as an empty argument is.
      return usage_error("unknown option " + args[i] + ".");
    } else {
      positional.push_back(args[i]);
    }
  }
  try {
#ifndef _WIN32
    // Each condition lists the options its job has no use for. "count --maps DIR" matches none of
    // them and ends in the usage error at the bottom, rather than running with an option silently
    // ignored. On Windows these four jobs are not built in and end there too.
    if (job == "count" && !maps && !system) return count_job(dicdir, positional);
    if (job == "apply" && !dicdir && !system) return apply_job(maps, positional);
    if (job == "prepare" && positional.empty()) return prepare_job(dicdir, maps, system);
    if (job == "verify" && positional.empty() && !maps) return verify_job(dicdir, system);
#endif
    if (job == "info" && !dicdir && !maps && !system) return info_job(positional);
    if (job == "compile" && !dicdir && !maps && !system) return compile_job(positional);
    return usage_error("unknown job or arguments for " + job + ".");
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, from which bad_alloc derives; in the other order its bare
    // what() text would be shown instead of this advice.
    std::cerr << "sorvika-dic: Out of memory while working on the dictionary. Close other "
                 "programs, then try again." << std::endl;
    return 1;
  } catch (const std::exception& e) {
    // Dictionary, input, output and file system errors thrown by the jobs all end here as one line
    // and status 1; usage errors do not, as they are returned, not thrown.
    std::cerr << "sorvika-dic: " << e.what() << std::endl;
    return 1;
  }
}
