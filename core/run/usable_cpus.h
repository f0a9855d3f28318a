// How many CPUs this process may use: the default number of a run's
// workers. Not the machine's count: a process pinned to two cores (taskset,
// a Slurm job's --cpus-per-task, a container's CPU quota) that started one
// worker per core of the machine would only make them contend.
#pragma once

#include <optional>
#include <string_view>

namespace sorvika {

// The CPUs of the process's affinity mask, cut to its cgroup's CPU quota
// (Linux); the process's affinity mask on Windows. At least 1.
unsigned usable_cpus();

// The CPUs a cgroup v2 `cpu.max` text ("max 100000", "150000 100000")
// allows, rounded up; nothing when it sets no limit or cannot be read.
std::optional<unsigned> cpus_of_quota(std::string_view cpu_max);

}  // namespace sorvika
