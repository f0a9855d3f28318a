/*
 * Gives the tests temporary folders, raw file bytes, environment and shell access, and files of
 * special kinds, with the platform differences kept behind #ifdef. TempDir and ScopedCacheHome
 * change state outside the test in their constructors and undo it in their destructors, so their
 * effect lasts exactly as long as their scope. The two refusal builders share one helper for the
 * middle of the sentence, and its noun comes from described(), so a change of wording there
 * reaches both.
 */
#include "test_support.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

#include "fs/paths.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#endif
#include <cstdlib>

namespace test {

TempDir::TempDir() {
  std::random_device rd;
  // create_directories() accepts a folder that already exists, so keeping two tests apart rests on
  // the two random numbers in the name.
  path_ = std::filesystem::temp_directory_path() /
          ("sorvika-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // Both calls take an error_code because an exception must not leave a destructor. The owner's
  // rights are added back first: remove_all() cannot list or empty a folder whose rights a test
  // took away. Only the top folder's rights are restored.
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::operator/(const std::string& name) const {
  return path_ / sorvika::path_from_utf8(name);
}

std::filesystem::path TempDir::write(const std::string& name,
                                     const std::string& bytes) const {
  auto p = *this / name;
  write_bytes(p, bytes);
  return p;
}

std::string TempDir::utf8() const { return sorvika::path_to_utf8(path_); }

std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("test cannot read " + file.string());
  std::ostringstream s;
  // An empty file inserts nothing and sets failbit on s, which does not matter: str() still gives
  // "".
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> files_in(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(sorvika::path_to_utf8(e.path().filename()));
  }
  // directory_iterator has no specified order, so tests could not compare the list without this.
  std::sort(names.begin(), names.end());
  return names;
}

// An empty value differs by platform: POSIX keeps the variable as an empty string, while
// _putenv_s() removes it.
void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

namespace {
#ifdef _WIN32
constexpr const char* kCacheVariable = "LOCALAPPDATA";
#else
constexpr const char* kCacheVariable = "XDG_CACHE_HOME";
#endif
}  // namespace

ScopedCacheHome::ScopedCacheHome(const std::string& dir) {
  // The old value is copied before set_env(), which may invalidate the pointer from getenv(). had_
  // tells a variable that was empty from one that was not set.
  if (const char* old = std::getenv(kCacheVariable)) {
    had_ = true;
    saved_ = old;
  }
  set_env(kCacheVariable, dir);
}

ScopedCacheHome::~ScopedCacheHome() {
  if (had_) {
    set_env(kCacheVariable, saved_);
  } else {
    unset_env(kCacheVariable);
  }
}

std::string shell_quote(const std::string& text) {
#ifdef _WIN32
  return "\"" + text + "\"";
#else
  std::string q = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
#endif
}

int run_command(const std::string& command) {
#ifdef _WIN32
  // Wide, so that Japanese arguments survive; and quoted once more as a
  // whole, since cmd /c strips the outer pair when there are several.
  const std::wstring wide = std::filesystem::path(
      std::u8string(command.begin(), command.end())).native();
  return _wsystem((L"\"" + wide + L"\"").c_str());
#else
  // system() returns a wait status, not an exit code. A command ended by a signal has no exit code
  // and gives -1.
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
}

std::string cat_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "猫が好き\n";
  return text;
}

std::string replaced(std::string text, const Swaps& swaps) {
  // Later pairs also see the text earlier pairs put in. The search resumes after the inserted
  // text, so "a" to "aa" turns "aba" into "aabaa" and ends. `from` must not be empty, since an
  // empty string is found at every position.
  for (const auto& [from, to] : swaps) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  // One check covers both steps, as a stream that failed to open is already in a failed state.
  if (!out) throw std::runtime_error("test cannot write " + file.string());
}

const char* to_string(Special kind) {
  switch (kind) {
    case Special::fifo: return "fifo";
    case Special::device: return "device";
    case Special::socket: return "socket";
  }
  return "";
}

std::string described(Special kind) {
  switch (kind) {
    case Special::fifo: return "a FIFO";
    case Special::device: return "a device";
    case Special::socket: return "a socket";
  }
  return "";
}

namespace {
std::string what_it_is(const std::string& path, Special kind, bool through_link) {
  return "\"" + path + "\": it is " + (through_link ? "a link to " : "") +
         described(kind) + ", not a regular file";
}
}  // namespace

std::string special_output_refused(const std::string& path, Special kind,
                                   bool through_link) {
  return "Cannot write " + what_it_is(path, kind, through_link) +
         ", so it was left as it is. Remove it or choose another name, then "
         "try again.";
}

std::string special_input_refused(const std::string& path, Special kind,
                                  bool through_link) {
  return "Cannot read " + what_it_is(path, kind, through_link) + ".";
}

bool make_special(const std::filesystem::path& path, Special kind) {
#ifdef _WIN32
  (void)path;
  (void)kind;
  return false;
#else
  switch (kind) {
    case Special::fifo:
      return ::mkfifo(path.c_str(), 0666) == 0;
    case Special::device:
      return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case Special::socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // The name must leave room for a closing NUL. memcpy() does not copy one; it comes from the
      // zeroed address.
      if (path.native().size() >= sizeof address.sun_path) return false;
      std::memcpy(address.sun_path, path.c_str(), path.native().size());
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (fd < 0) return false;
      // bind() is what creates the file, so the socket never needs to listen.
      const bool made =
          ::bind(fd, reinterpret_cast<const sockaddr*>(&address),
                 sizeof address) == 0;
      ::close(fd);  // the socket's name stays
      return made;
    }
  }
  return false;
#endif
}

}  // namespace test
