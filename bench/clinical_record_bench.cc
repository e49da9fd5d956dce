// The clinical record's commands through the bridge (argument text in, answer text out):
// recording one trial with the connection kept for the process (as the application runs) and
// with the file opened afresh for every command, and listing and summarizing a year of 10,000
// trials, and the statuses of 20 goals over that year.
// Run: build/bench_clinical_record
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bridge/command_bridge.h"
#include "record/clinical_record.h"

namespace ombrevo::bench {
namespace {

constexpr const char* kClient = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The time trials and goals are stamped with while the year is made; the system's otherwise.
std::optional<std::chrono::system_clock::time_point> stamped_at;

// The commands' bridge, kept for the program as the window keeps its own.
bridge::CommandBridge& commands() {
  static bridge::CommandBridge bridge(
      [] { return stamped_at.value_or(std::chrono::system_clock::now()); });
  return bridge;
}

const std::string& trial_args() {
  static const std::string args = std::string(R"({"patientId":")") + kClient +
                                  R"(","levelId":42,"result":"partly-correct",)"
                                  R"("promptLevel":"verbal","note":"Answered after a pause",)"
                                  R"("takePath":null})";
  return args;
}

void BM_RecordTrial(benchmark::State& state) {
  scratch();
  const bool reopen = state.range(0) != 0;
  for (auto _ : state) {
    if (reopen) commands().clinical_record().close();
    bridge::CommandReply reply = commands().answer("record_trial", trial_args());
    if (!reply.ok) state.SkipWithError(reply.payload.c_str());
  }
  state.SetLabel(reopen ? "file opened for each command" : "connection kept");
  (void)commands().answer("delete_patient_trials",
                          std::string(R"({"patientId":")") + kClient + "\"}");
}
BENCHMARK(BM_RecordTrial)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 trials spread over 2026, with another client's year beside them; made once, however
// often the benchmarks are entered.
void record_a_year(benchmark::State& state) {
  scratch();
  using namespace std::chrono;
  const sys_days start = 2026y / January / 1;
  static bool recorded = false;
  for (const char* client :
       recorded ? std::vector<const char*>{}
                : std::vector<const char*>{kClient, "7c9e6679-7425-40de-944b-e07fc1f90ae7"}) {
    for (int i = 0; i < 10000; ++i) {
      stamped_at = start + minutes(i * 52);
      record::TrialRequest request{
          client,      i % 100 + 1, "correct", "gestural", "A short note about this trial",
          std::nullopt};
      if (!commands().clinical_record().record_trial(request)) state.SkipWithError("record failed");
    }
  }
  recorded = true;
  stamped_at = std::nullopt;
}

void run_command(benchmark::State& state, std::string_view command, const std::string& args) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    bridge::CommandReply reply = commands().answer(command, args);
    if (!reply.ok) state.SkipWithError(reply.payload.c_str());
    bytes = reply.payload.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["answer_KiB"] = double(bytes) / 1024;
}

void BM_ListYearOfTrials(benchmark::State& state) {
  record_a_year(state);
  run_command(state, "list_trials",
              std::string(R"({"patientId":")") + kClient +
                  R"(","from":"2026-01-01T00:00:00.000Z","to":"2027-01-01T00:00:00.000Z"})");
}
BENCHMARK(BM_ListYearOfTrials)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same year as the progress report asks for it: tallied on the host by its 365 days.
void BM_SummarizeYearOfTrials(benchmark::State& state) {
  record_a_year(state);
  using namespace std::chrono;
  std::string args = std::string(R"({"patientId":")") + kClient + R"(","bounds":[)";
  const sys_days start = 2026y / January / 1;
  for (int day = 0; day <= 365; ++day) {
    if (day > 0) args += ',';
    args += '"' + record::iso_utc_millis(start + days(day)) + '"';
  }
  args += "]}";
  run_command(state, "summarize_trials", args);
}
BENCHMARK(BM_SummarizeYearOfTrials)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library's goal statuses: 20 goals of the client (each with two phases) over the same year,
// their status worked out from its 10,000 trials.
void BM_ListGoalsOfAYear(benchmark::State& state) {
  record_a_year(state);
  static bool set = false;
  for (int level = 1; !set && level <= 20; ++level) {
    for (int phase = 0; phase < 2; ++phase) {
      stamped_at =
          std::chrono::sys_days{std::chrono::January / 1 / 2026} + std::chrono::days(phase * 90);
      record::GoalRequest request{kClient, level, 80 + phase * 10, "verbal", 3, 5};
      if (!commands().clinical_record().set_goal(request)) state.SkipWithError("set_goal failed");
    }
  }
  set = true;
  stamped_at = std::nullopt;
  run_command(state, "list_goals", std::string(R"({"patientId":")") + kClient + "\"}");
}
BENCHMARK(BM_ListGoalsOfAYear)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ombrevo::bench

BENCHMARK_MAIN();
