/*
 * Works out how many threads can run at once, starting from the hardware count and narrowing it to
 * what the system grants the process. The affinity mask replaces that count; on Linux the tightest
 * CPU quota found on the way up the cgroup tree can then lower it. Quota text goes through
 * cpus_of_quota, where missing or malformed text counts as no limit.
 */
#include "run/usable_cpus.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace sorvika {

namespace {

std::optional<unsigned long long> number_at(std::string_view text) {
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

#ifndef _WIN32
// The quota of the cgroup this process is in, from /proc/self/cgroup's
// "0::/path" line (cgroup v2).
std::optional<unsigned> cgroup_quota() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line, path;
  while (std::getline(groups, line)) {
    if (line.rfind("0::", 0) == 0) path = line.substr(3);
  }
  if (path.empty()) return std::nullopt;
  // A quota on any folder above counts too; the smallest wins.
  std::optional<unsigned> least;
  for (;;) {
    std::ifstream max("/sys/fs/cgroup" + path + "/cpu.max");
    std::stringstream text;
    text << max.rdbuf();
    // A file that cannot be opened leaves this empty, which cpus_of_quota takes as no limit at
    // that level.
    std::string content = text.str();
    while (!content.empty() && (content.back() == '\n' || content.back() == ' ')) {
      content.pop_back();
    }
    if (const auto cpus = cpus_of_quota(content)) {
      least = least ? std::min(*least, *cpus) : *cpus;
    }
    if (path.empty() || path == "/") break;
    const auto slash = path.rfind('/');
    // "/a/b" becomes "/a", then "", which reads cpu.max at the top of the mount; the check above
    // then ends the loop.
    path = slash == std::string::npos || slash == 0 ? "" : path.substr(0, slash);
  }
  return least;
}
#endif

}  // namespace

std::optional<unsigned> cpus_of_quota(std::string_view cpu_max) {
  const auto space = cpu_max.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto quota = number_at(cpu_max.substr(0, space));
  const auto period = number_at(cpu_max.substr(space + 1));
  if (!quota || !period || *period == 0) return std::nullopt;  // "max": no limit
  // "150000 100000" gives 249999 / 100000 = 2; a quota of 0 gives 0, which the clamp lifts to 1.
  const unsigned long long cpus = (*quota + *period - 1) / *period;
  return static_cast<unsigned>(std::clamp<unsigned long long>(cpus, 1, 1u << 16));
}

unsigned usable_cpus() {
  unsigned cpus = std::thread::hardware_concurrency();
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned in_mask = 0;
    // Each round clears the lowest set bit, so 1011 takes three.
    for (DWORD_PTR bits = process; bits != 0; bits &= bits - 1) ++in_mask;
    // The mask covers one processor group; a machine of more keeps its count.
    if (cpus <= sizeof(DWORD_PTR) * 8) cpus = in_mask;
  }
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int in_mask = CPU_COUNT(&set);
    if (in_mask > 0) cpus = static_cast<unsigned>(in_mask);
  }
  if (const auto quota = cgroup_quota()) cpus = std::min(cpus, *quota);
#endif
  // hardware_concurrency may return 0 when it cannot tell.
  return std::max(1u, cpus);
}

}  // namespace sorvika
