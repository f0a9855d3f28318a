// The job every background work of the window is done by, in the real
// toolkit's event loop: what comes back to the GUI thread, when, and what
// never does. The work is held at a gate where a test must act while it
// runs, so that nothing hangs on the machine's speed.
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>

#include <gtest/gtest.h>

#include "background_job.h"
#include "errors.h"
#include "window_fixture.h"
#include "work_gate.h"

namespace {

// A guard against hanging, not a bound.
constexpr double kGiveUp = 60;

// Holds every step until opened or stopped.
test::WorkGate::Held every_step() {
  return [](sorvika::WorkStep, std::size_t, std::size_t) { return true; };
}

// Waits at `gate` as a run's work waits at its hold.
void wait_at(test::WorkGate& gate, std::stop_token stop) {
  gate.hook()(sorvika::WorkStep::analyse, 0, 0, stop);
}

// What the handlers saw.
struct Seen {
  std::vector<std::string> results;
  std::vector<std::string> errors;
  std::vector<bool> stopped;
  std::vector<std::thread::id> threads;  // the handlers' own
  std::vector<bool> running;             // running() inside a handler
};

using Job = BackgroundJob<std::string>;

Job::OnResult seen_result(Seen& seen, const JobThread& job) {
  return [&seen, &job](std::string result, bool stopped) {
    seen.results.push_back(result);
    seen.stopped.push_back(stopped);
    seen.threads.push_back(std::this_thread::get_id());
    seen.running.push_back(job.running());
  };
}

Job::OnError seen_error(Seen& seen, const JobThread& job) {
  return [&seen, &job](const std::string& message) {
    seen.errors.push_back(message);
    seen.threads.push_back(std::this_thread::get_id());
    seen.running.push_back(job.running());
  };
}

// Work that waits at `gate`, then returns `made`.
Job::Work held_work(test::WorkGate& gate, std::string made) {
  return [&gate, made](std::stop_token stop, sorvika::RunProgress&) {
    wait_at(gate, stop);
    return made;
  };
}

bool ends(const JobThread& job) {
  return test::pump_until([&] { return !job.running(); }, kGiveUp);
}

TEST(BackgroundJob, ResultComesBackOnTheGuiThreadOnlyOnceTheWorkHasReturned) {
  Job job;
  Seen seen;
  test::WorkGate gate(every_step());
  std::atomic<std::thread::id> worker;
  job.start(
      [&](std::stop_token stop, sorvika::RunProgress&) {
        worker = std::this_thread::get_id();
        wait_at(gate, stop);
        return std::string("made");
      },
      seen_result(seen, job), seen_error(seen, job));
  // Held: the GUI thread goes on, and nothing has come back.
  ASSERT_TRUE(test::pump_until([&] { return gate.held(); }, kGiveUp));
  wxTheApp->ProcessPendingEvents();
  EXPECT_TRUE(job.running());
  EXPECT_TRUE(seen.results.empty());

  gate.open();
  ASSERT_TRUE(ends(job));
  EXPECT_EQ(seen.results, std::vector<std::string>{"made"});
  EXPECT_TRUE(seen.errors.empty());
  EXPECT_EQ(seen.stopped, std::vector<bool>{false});
  EXPECT_NE(worker.load(), std::this_thread::get_id());
  EXPECT_EQ(seen.threads, std::vector<std::thread::id>{std::this_thread::get_id()});
  // Its thread is joined by then: the handler may start the next work.
  EXPECT_EQ(seen.running, std::vector<bool>{false});
}

// Whatever the work throws comes back as one message for a person, and the
// job takes the next work as if nothing had happened; so does what the
// result's handler throws in turn.
TEST(BackgroundJob, FailuresComeBackAsAMessageAndTheJobStaysUsable) {
  struct Case {
    const char* what;
    std::function<std::string()> work;  // throws, or returns
    std::function<void()> on_result;    // throws, when the work returns
    std::string message;
  };
  const std::vector<Case> cases = {
      {"an error of the core", [] () -> std::string {
         throw sorvika::InputError("\"a.txt\" cannot be read: it is gone.");
       }, nullptr, "\"a.txt\" cannot be read: it is gone."},
      {"running out of memory", [] () -> std::string { throw std::bad_alloc(); }, nullptr,
       "Not enough memory for that. Close other programs, or choose fewer or smaller "
       "files."},
      {"a throw of no exception", [] () -> std::string { throw 42; }, nullptr,
       "Something went wrong; the window is still usable."},
      {"the result's handler", [] { return std::string("made"); },
       [] { throw std::runtime_error("The list cannot be shown."); },
       "The list cannot be shown."},
  };
  Job job;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> results, errors;
    std::vector<std::thread::id> threads;
    job.start([&](std::stop_token, sorvika::RunProgress&) { return c.work(); },
              [&](std::string result, bool) {
                results.push_back(result);
                if (c.on_result) c.on_result();
              },
              [&](const std::string& message) {
                errors.push_back(message);
                threads.push_back(std::this_thread::get_id());
              });
    ASSERT_TRUE(ends(job));
    EXPECT_EQ(errors, std::vector<std::string>{c.message});
    EXPECT_EQ(threads, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(results.size(), c.on_result ? 1u : 0u);
  }
  // And after all of them, a work that succeeds.
  Seen seen;
  job.start([](std::stop_token, sorvika::RunProgress&) { return std::string("fine"); },
            seen_result(seen, job), seen_error(seen, job));
  ASSERT_TRUE(ends(job));
  EXPECT_EQ(seen.results, std::vector<std::string>{"fine"});
  EXPECT_TRUE(seen.errors.empty());
}

TEST(BackgroundJob, StopReachesTheWorkWhoseEndStillComesBackSayingSo) {
  Job job;
  Seen seen;
  test::WorkGate gate(every_step());  // never opened: only the stop lets it go
  job.start(
      [&](std::stop_token stop, sorvika::RunProgress&) {
        wait_at(gate, stop);
        return std::string(stop.stop_requested() ? "stopped" : "not stopped");
      },
      seen_result(seen, job), seen_error(seen, job));
  ASSERT_TRUE(test::pump_until([&] { return gate.held(); }, kGiveUp));
  EXPECT_FALSE(job.stop_requested());
  job.request_stop();
  ASSERT_TRUE(ends(job));
  EXPECT_EQ(seen.results, std::vector<std::string>{"stopped"});
  EXPECT_EQ(seen.stopped, std::vector<bool>{true});
  EXPECT_TRUE(job.stop_requested());  // still, for the page that shows the end

  // The next work has a stop of its own.
  job.start([](std::stop_token stop, sorvika::RunProgress&) {
    return std::string(stop.stop_requested() ? "stopped" : "not stopped");
  }, seen_result(seen, job), seen_error(seen, job));
  EXPECT_FALSE(job.stop_requested());
  ASSERT_TRUE(ends(job));
  EXPECT_EQ(seen.results, (std::vector<std::string>{"stopped", "not stopped"}));
  EXPECT_EQ(seen.stopped, (std::vector<bool>{true, false}));
}

// A page that goes while its work runs: the job stops the work and waits
// for it, and nothing comes back to the page that is gone, not even the
// news of the end that the work queued before it was joined.
TEST(BackgroundJob, GoingWhileTheWorkRunsStopsItWaitsAndHandsNothingBack) {
  auto job = std::make_unique<Job>();
  bool handed_back = false;
  std::atomic<bool> work_saw_stop{false};
  test::WorkGate gate(every_step());
  const test::GateWatchdog watchdog(gate, kGiveUp);
  job->start(
      [&](std::stop_token stop, sorvika::RunProgress& progress) {
        progress.bytes = 10;
        wait_at(gate, stop);
        work_saw_stop = stop.stop_requested();
        return std::string("made");
      },
      [&](std::string, bool) { handed_back = true; },
      [&](const std::string&) { handed_back = true; }, 100);
  job->on_tick = [&] { handed_back = true; };
  ASSERT_TRUE(test::pump_until([&] { return gate.held(); }, kGiveUp));
  job.reset();
  EXPECT_FALSE(watchdog.fired()) << "the job waited for its work without stopping it";
  EXPECT_TRUE(work_saw_stop);
  wxTheApp->ProcessPendingEvents();
  EXPECT_FALSE(handed_back);

  // stop_and_wait does the same for a job that stays, whose next work's
  // end is its own: the queued end of the one waited for is not taken for
  // it.
  Job kept;
  Seen seen;
  kept.start(held_work(gate, "first"), seen_result(seen, kept), seen_error(seen, kept));
  ASSERT_TRUE(test::pump_until([&] { return gate.held(); }, kGiveUp));
  kept.stop_and_wait();
  EXPECT_FALSE(kept.running());
  kept.start(held_work(gate, "second"), seen_result(seen, kept), seen_error(seen, kept));
  ASSERT_TRUE(test::pump_until([&] { return gate.held(); }, kGiveUp));
  wxTheApp->ProcessPendingEvents();  // the first one's end, dropped
  EXPECT_TRUE(kept.running());
  EXPECT_TRUE(seen.results.empty());
  gate.open();
  ASSERT_TRUE(ends(kept));
  EXPECT_EQ(seen.results, std::vector<std::string>{"second"});
}

TEST(BackgroundJob, ProgressIsShownAtTicksOnTheGuiThreadWhileTheWorkRuns) {
  BackgroundJob<bool> job;
  test::WorkGate gate(every_step());
  std::vector<std::optional<int>> shown;
  std::vector<std::thread::id> tick_threads;
  job.on_tick = [&] {
    shown.push_back(job.done_thousandths());
    tick_threads.push_back(std::this_thread::get_id());
  };
  bool done = false;
  job.start(
      [&](std::stop_token stop, sorvika::RunProgress& progress) {
        progress.bytes = 250;
        wait_at(gate, stop);
        return true;
      },
      [&](bool, bool) { done = true; }, nullptr, 1000);
  ASSERT_TRUE(test::pump_until([&] { return !shown.empty() && shown.back() == 250; }, kGiveUp));
  for (const auto id : tick_threads) EXPECT_EQ(id, std::this_thread::get_id());
  gate.open();
  ASSERT_TRUE(ends(job));
  EXPECT_TRUE(done);

  // The next work counts from nought; one started without a total has no
  // measure.
  gate.hold(every_step());
  const auto held = [&](std::stop_token stop, sorvika::RunProgress&) {
    wait_at(gate, stop);
    return true;
  };
  job.start(held, nullptr, nullptr, 1000);
  EXPECT_EQ(job.done_thousandths(), 0);
  job.stop_and_wait();
  job.start(held, nullptr, nullptr);
  EXPECT_EQ(job.done_thousandths(), std::nullopt);
  job.stop_and_wait();
}

// The pages' look at their inputs hands over to the GUI thread, whose
// answer starts the work itself from the handler.
TEST(BackgroundJob, AHandlerMayStartTheNextWork) {
  BackgroundJob<int> job;
  std::vector<int> results;
  std::function<void(int, bool)> on_result = [&](int result, bool) {
    results.push_back(result);
    if (result < 3) {
      job.start([result](std::stop_token, sorvika::RunProgress&) { return result + 1; },
                on_result, nullptr);
    }
  };
  job.start([](std::stop_token, sorvika::RunProgress&) { return 1; }, on_result, nullptr);
  ASSERT_TRUE(test::pump_until([&] { return results.size() == 3 && !job.running(); }, kGiveUp));
  EXPECT_EQ(results, (std::vector<int>{1, 2, 3}));
}

}  // namespace
