/*
 * Runs tagging as a background job and reports each finished job through one callback. A request
 * without encodings first looks at the inputs; if some are not UTF-8 the job ends there with the
 * findings, and the caller starts again with the encodings settled. Otherwise the same job goes on
 * to load the model and tag.
 */
#include "window_run.h"

#include "dict/dictionary.h"
#include "dict/own_words.h"
#include "encoding_prompt.h"
#include "errors.h"
#include "fs/paths.h"
#include "run/usable_cpus.h"
#include "run/run_model.h"
#include "run/tag_run.h"

WindowRun::WindowRun() {
  // Looks the callback up at each tick, so it can be set after construction or left empty.
  job_.on_tick = [this] {
    if (on_tick) on_tick();
  };
}

void WindowRun::start(Request request) {
  // Cleared before the job starts, so an input from the previous run is not reported as this
  // one's.
  latest_started_ = kNoneStarted;
  const std::uint64_t bytes = sorvika::input_bytes(sorvika::tasks_in_folder(
      request.dir, request.names, sorvika::output_kind(request.format)));
  // Success and failure share this ending; a failure arrives as an outcome with only its error
  // set.
  const auto finished = [this](const Outcome& outcome) {
    if (on_finished) on_finished(outcome);
  };
  job_.start(
      [this, request = std::move(request)](std::stop_token stop, sorvika::RunProgress& progress) {
        return work(request, stop, progress);
      },
      [finished](Outcome outcome, bool) { finished(outcome); },
      [finished](const std::string& error) {
        Outcome outcome;
        outcome.error = error;
        finished(outcome);
      },
      bytes);
}

WindowRun::Outcome WindowRun::work(const Request& request, std::stop_token stop,
                                   sorvika::RunProgress& progress) {
  Outcome outcome;
  std::vector<sorvika::TagTask> tasks = sorvika::tasks_in_folder(
      request.dir, request.names, sorvika::output_kind(request.format));
  // Refused runs are refused before every input is read for the look, and
  // before the user is asked what some of them are in.
  sorvika::check_tasks(tasks);
  if (request.encodings.empty()) {
    FoundEncodings found = look_at_encodings(tasks, hold, stop);
    // Checked before the findings are used, since a stopped look may not have reached every input.
    if (stop.stop_requested()) {
      outcome.stopped = true;
      return outcome;
    }
    if (some_not_utf8(found)) {
      outcome.to_confirm = std::move(found);
      return outcome;
    }
  }
  // Encodings pair with tasks by position, so they must keep the order of the names.
  for (std::size_t i = 0; i < request.encodings.size() && i < tasks.size(); ++i) {
    tasks[i].encoding = request.encodings[i];
  }
  sorvika::RunModel model({sorvika::path_from_utf8(request.dicdir),
                           sorvika::path_from_utf8(request.words_file)});
  std::vector<std::filesystem::path> also_read = model.files_read();
  // Refused before own words are compiled.
  sorvika::check_not_read(tasks, also_read);
  if (!request.words_file.empty()) {
    model.add_words();
    // Stays unset without a words file, which keeps "none used" distinct from a count of zero.
    outcome.own_words = model.words().count;
    outcome.own_word_forms = model.words().forms;
  }
  sorvika::RunOptions options;
  options.jobs = sorvika::usable_cpus();
  options.stop = stop;
  // The member is atomic because the page may read it while the run writes it.
  options.on_start = [this](std::size_t i) { latest_started_ = i; };
  options.progress = &progress;
  options.hold = hold;
  options.also_read = std::move(also_read);
  sorvika::RunResult result =
      sorvika::run_tagging(model.model(), tasks, request.format, options);
  outcome.stopped = result.stopped;
  outcome.written = std::move(result.written);
  return outcome;
}

std::optional<std::size_t> WindowRun::latest_started() const {
  // Loaded once, so the value tested is the value returned even if another input starts in
  // between.
  const std::size_t latest = latest_started_;
  if (latest == kNoneStarted) return std::nullopt;
  return latest;
}
