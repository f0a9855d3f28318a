// Work a writer may hand to the run's other workers: deflating a
// workbook's pieces while the rows go on. The scheduler is the one that
// takes it; a writer without one does everything itself.
#pragma once

#include <functional>

namespace sorvika {

class SideTasks {
 public:
  virtual ~SideTasks() = default;
  // How many workers there are to take tasks.
  virtual unsigned width() const = 0;
  // Runs `task` on some worker, soon. The task must not throw and may
  // touch only what it holds itself: it may run after its poster is gone.
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace sorvika
