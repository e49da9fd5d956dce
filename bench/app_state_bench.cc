// load_app_state and save_app_state of a workspace with 1,000 clients and 100,000 progress
// records; reports the state file's size. Run: build/bench_app_state
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "bridge/command_bridge.h"
#include "json/json_reader.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "state/app_state_store.h"
#include "state/records.h"

namespace ombrevo::bench {
namespace {

// Every value comes from the loop counters or is a constant, so each call builds an equal state
// and all the benchmarks here work on the same data.
state::DesktopAppState big_state() {
  state::DesktopAppState s;
  for (int c = 0; c < 1000; ++c) {
    // Starting from 700000000000 keeps the last group at twelve digits for every c: 0 gives
    // 700000000000 and 999 gives 700000000999.
    std::string id = "0f8fad5b-d9cb-469f-a165-" + std::to_string(700000000000 + c);
    s.patients.push_back({id, "Client Ünal " + std::to_string(c), std::nullopt,
                          "Notes\nwith a line break", "2026-01-02T03:04:05.678Z",
                          "2026-01-02T03:04:05.678Z"});
  }
  for (int p = 0; p < 100000; ++p) {
    // The records go round the clients, 100 for each. As 100 divides 1000, one client's records
    // share a level: p = 42, 1042 and 2042 all belong to client 42 and get level 43.
    const std::string& id = s.patients[p % 1000].id;
    const std::string folder = "/home/user/.local/share/com.ombrevo.desktop/patients/" + id;
    s.progress.push_back({id, p % 100 + 1, true, "2026-01-02T03:04:05.678Z", std::nullopt,
                          std::nullopt, folder + "/level-1-composite-1767323045.webm",
                          "video/webm;codecs=vp8,opus",
                          folder + "/level-1-composite-poster-1767323045.png"});
  }
  s.activePatientId = s.patients[0].id;
  return s;
}

void BM_SaveAppState(benchmark::State& state) {
  scratch();
  const platform::Env env = platform::system_env();
  const state::DesktopAppState s = big_state();
  for (auto _ : state) {
    if (!state::save_app_state(env, s)) state.SkipWithError("save failed");
  }
  auto file = state::resolve_state_file_path(env);
  state.counters["file_MiB"] = double(std::filesystem::file_size(*file)) / (1 << 20);
}
BENCHMARK(BM_SaveAppState)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadAppState(benchmark::State& state) {
  scratch();
  const platform::Env env = platform::system_env();
  if (!state::save_app_state(env, big_state())) state.SkipWithError("save failed");
  for (auto _ : state) {
    auto loaded = state::load_app_state(env);
    if (!loaded || loaded->progress.size() != 100000) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["peak_rss_MiB"] = double(peak_rss_bytes()) / (1 << 20);
}
BENCHMARK(BM_LoadAppState)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the page waits for: the command's whole answer, as the bridge hands it to the window.
void BM_LoadAppStateReply(benchmark::State& state) {
  scratch();
  const platform::Env env = platform::system_env();
  if (!state::save_app_state(env, big_state())) state.SkipWithError("save failed");
  bridge::CommandBridge bridge(env);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bridge::CommandReply reply = bridge.answer("load_app_state", "{}");
    if (!reply.ok) state.SkipWithError(reply.payload.c_str());
    bytes = reply.payload.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_MiB"] = double(bytes) / (1 << 20);
}
BENCHMARK(BM_LoadAppStateReply)->Unit(benchmark::kMillisecond)->UseRealTime();

// The steps of a load one by one: the file read, the UTF-8 check, the compact answer's writing.
void BM_ReadStateFile(benchmark::State& state) {
  scratch();
  const platform::Env env = platform::system_env();
  if (!state::save_app_state(env, big_state())) state.SkipWithError("save failed");
  auto path = state::resolve_state_file_path(env);
  for (auto _ : state) {
    auto text = platform::read_whole_file(*path);
    if (!text) state.SkipWithError(text.error().c_str());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ReadStateFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CheckStateUtf8(benchmark::State& state) {
  const std::string text = state::write_state_file_text(big_state());
  for (auto _ : state) benchmark::DoNotOptimize(platform::is_valid_utf8(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_CheckStateUtf8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteCompactJson(benchmark::State& state) {
  const state::DesktopAppState s = big_state();
  for (auto _ : state) benchmark::DoNotOptimize(state::write_compact_json(s));
}
BENCHMARK(BM_WriteCompactJson)->Unit(benchmark::kMillisecond)->UseRealTime();

// The JSON reader alone, and the reader with the record reading, on the state file's text.
void BM_ParseStateText(benchmark::State& state) {
  const std::string text = state::write_state_file_text(big_state());
  for (auto _ : state) {
    auto parsed = json::parse_json(text, json::RepeatedKeys::kReject);
    if (!parsed) state.SkipWithError(parsed.error().c_str());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseStateText)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadStateText(benchmark::State& state) {
  const std::string text = state::write_state_file_text(big_state());
  for (auto _ : state) {
    auto parsed = json::parse_json(text, json::RepeatedKeys::kReject);
    auto read = state::read_app_state(*parsed, text);
    if (!read) state.SkipWithError(read.error().c_str());
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadStateText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ombrevo::bench

BENCHMARK_MAIN();
