// The default number of workers follows the CPUs the process may use, not
// the machine's.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#ifndef _WIN32
#include <sched.h>
#endif

#include "run/usable_cpus.h"

namespace {

TEST(UsableCpus, ACgroupQuotaIsRoundedUpToWholeCpus) {
  const struct {
    const char* cpu_max;
    std::optional<unsigned> cpus;
  } cases[] = {
      {"max 100000", std::nullopt}, {"200000 100000", 2u}, {"150000 100000", 2u},
      {"50000 100000", 1u},         {"1 100000", 1u},      {"100000 0", std::nullopt},
      {"", std::nullopt},           {"abc 100000", std::nullopt},
      {"200000", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorvika::cpus_of_quota(c.cpu_max), c.cpus) << '"' << c.cpu_max << '"';
  }
}

#ifndef _WIN32
TEST(UsableCpus, FollowTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_LE(sorvika::usable_cpus(), static_cast<unsigned>(CPU_COUNT(&all)));
  // Pinned to one CPU, as `taskset -c N` would: one worker.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned pinned = sorvika::usable_cpus();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(pinned, 1u);
}
#endif

}  // namespace
