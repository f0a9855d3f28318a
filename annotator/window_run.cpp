#include "window_run.h"

#include <algorithm>
#include <system_error>

#include "dict/dictionary.h"
#include "dict/own_words.h"
#include "errors.h"
#include "fs/paths.h"
#include "run/usable_cpus.h"
#include "run/tag_run.h"

WindowRun::~WindowRun() { stop_and_wait(); }

void WindowRun::start(Request request) {
  stop_ = std::stop_source();
  const std::uint64_t generation = ++generation_;
  latest_started_ = kNoneStarted;
  progress_.bytes = 0;
  progress_.files = 0;
  bytes_ = sorvika::input_bytes(sorvika::tasks_in_folder(
      request.dir, request.names, sorvika::output_kind(request.format)));
  try {
    thread_ = std::thread([this, request = std::move(request),
                           stop = stop_.get_token(), generation] {
      Outcome outcome;
      try {
        outcome = work(request, stop);
      } catch (const std::exception& e) {
        outcome.error = e.what();
      } catch (...) {
        outcome.error = "The run failed for an unknown reason.";
      }
      // The only call into wx from this thread: it queues an event.
      CallAfter([this, outcome = std::move(outcome), generation] {
        if (generation != generation_) return;  // waited for already
        if (thread_.joinable()) thread_.join();
        if (on_finished) on_finished(outcome);
      });
    });
  } catch (const std::system_error& e) {
    throw sorvika::Error(std::string("Cannot start tagging: ") + e.what() + ".");
  }
}

WindowRun::Outcome WindowRun::work(const Request& request, std::stop_token stop) {
  Outcome outcome;
  std::vector<sorvika::TagTask> tasks = sorvika::tasks_in_folder(
      request.dir, request.names, sorvika::output_kind(request.format));
  // Refused runs are refused before every input is read for the look, and
  // before the user is asked what some of them are in.
  sorvika::check_tasks(tasks);
  if (request.encodings.empty()) {
    // Every input is read once to tell what it is in; a Stop is heard
    // between inputs.
    std::vector<std::optional<sorvika::Encoding>> found;
    for (const auto& task : tasks) {
      if (stop.stop_requested()) {
        outcome.stopped = true;
        return outcome;
      }
      if (hold) hold(sorvika::WorkStep::look, found.size(), 0, stop);
      found.push_back(sorvika::named_encoding(task.input, stop));
    }
    if (stop.stop_requested()) {
      outcome.stopped = true;
      return outcome;
    }
    if (std::any_of(found.begin(), found.end(), [](const auto& e) {
          return e != sorvika::Encoding::utf8;
        })) {
      outcome.to_confirm = std::move(found);
      return outcome;
    }
  }
  for (std::size_t i = 0; i < request.encodings.size() && i < tasks.size(); ++i) {
    tasks[i].encoding = request.encodings[i];
  }
  auto model = sorvika::load_chosen_dictionary(sorvika::path_from_utf8(request.dicdir));
  std::vector<std::filesystem::path> also_read = sorvika::dictionary_files_read(
      *model, request.dicdir.empty() ? std::filesystem::path()
                                     : sorvika::path_from_utf8(request.dicdir));
  if (!request.words_file.empty()) also_read.push_back(sorvika::path_from_utf8(request.words_file));
  sorvika::check_not_read(tasks, also_read);
  if (!request.words_file.empty()) {
    sorvika::PreparedWords prepared = sorvika::prepare_words(
        *model, sorvika::path_from_utf8(request.words_file));
    model = std::move(prepared.model);
    outcome.own_words = prepared.count;
    outcome.own_word_forms = prepared.forms;
  }
  sorvika::RunOptions options;
  options.jobs = sorvika::usable_cpus();
  options.stop = stop;
  options.on_start = [this](std::size_t i) { latest_started_ = i; };
  options.progress = &progress_;
  options.hold = hold;
  options.also_read = std::move(also_read);
  sorvika::RunResult result =
      sorvika::run_tagging(*model, tasks, request.format, options);
  outcome.stopped = result.stopped;
  outcome.written = std::move(result.written);
  return outcome;
}

void WindowRun::stop_and_wait() {
  if (!thread_.joinable()) return;
  stop_.request_stop();
  thread_.join();
  ++generation_;
}

std::optional<std::size_t> WindowRun::latest_started() const {
  const std::size_t latest = latest_started_;
  if (latest == kNoneStarted) return std::nullopt;
  return latest;
}

int WindowRun::done_thousandths() const {
  const std::uint64_t done = std::min<std::uint64_t>(progress_.bytes, bytes_);
  if (bytes_ == 0) return 1000;
  return static_cast<int>(static_cast<double>(done) * 1000 /
                          static_cast<double>(bytes_));
}
