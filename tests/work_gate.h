// A gate that holds a run's work (through RunOptions::hold) at the steps a
// test chooses, until the test lets them through or the run is stopped: a
// test that acts while work is under way then holds on any machine, with
// one core or sixteen.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "run/tag_run.h"

namespace test {

class WorkGate {
 public:
  // Which steps wait.
  using Held =
      std::function<bool(sorvika::WorkStep step, std::size_t task, std::size_t block)>;

  explicit WorkGate(Held held) : held_(std::move(held)) {}
  WorkGate(const WorkGate&) = delete;
  WorkGate& operator=(const WorkGate&) = delete;
  // Whoever waits is let go before the gate is gone.
  ~WorkGate() { open(); }

  // What to hand to the run. It must not outlive the gate.
  auto hook() {
    return [this](sorvika::WorkStep step, std::size_t task, std::size_t block,
                  std::stop_token stop) {
      std::unique_lock lock(mutex_);
      if (!held_ || !held_(step, task, block)) return;
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, stop, [&] { return !held_ || !held_(step, task, block); });
      --waiting_;
      changed_.notify_all();
    };
  }

  // Whether some worker waits at the gate now. A window test pumps until
  // it does: the work may need the GUI thread on its way (a page's look at
  // the inputs hands over to it before the count starts).
  bool held() {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
  }
  // Holds other steps from now on; those no longer held go on.
  void hold(Held held) {
    std::lock_guard lock(mutex_);
    held_ = std::move(held);
    changed_.notify_all();
  }
  void open() { hold(nullptr); }

 private:
  std::mutex mutex_;
  std::condition_variable_any changed_;
  Held held_;
  int waiting_ = 0;
};

// Opens a gate unless the test has gone on within `seconds` (it goes
// first): a fault that blocks the GUI thread on held work then fails the
// test, which asks fired(), rather than hanging it.
class GateWatchdog {
 public:
  GateWatchdog(WorkGate& gate, double seconds)
      : thread_([this, &gate, seconds](std::stop_token stop) {
          std::unique_lock lock(mutex_);
          changed_.wait_for(lock, stop, std::chrono::duration<double>(seconds),
                            [] { return false; });
          if (stop.stop_requested()) return;
          fired_ = true;
          gate.open();
        }) {}
  bool fired() const { return fired_; }

 private:
  std::atomic<bool> fired_{false};
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::jthread thread_;  // last: stopped and joined first
};

}  // namespace test
