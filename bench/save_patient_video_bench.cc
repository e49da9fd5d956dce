// Host side of save_patient_video for a 64 MiB payload (argument JSON text in, file on disk out)
// against a plain write of the same 64 MiB, plus the peak memory of one save.
// Run: build/bench_save_patient_video  (optionally --benchmark_repetitions=3)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "bench_support.h"
#include "bridge/command_bridge.h"
#include "media/base64.h"
#include "state/json_reader.h"

namespace ombrevo::bench {
namespace {

constexpr size_t kPayloadBytes = 64 << 20;

const std::string& payload() {
  static const std::string bytes = [] {
    std::string b(kPayloadBytes, '\0');
    std::mt19937_64 random(42);
    for (size_t i = 0; i + 8 <= b.size(); i += 8) {
      uint64_t v = random();
      std::memcpy(b.data() + i, &v, 8);
    }
    return b;
  }();
  return bytes;
}

// The argument text of a save of 64 MiB of random bytes, encoded straight from the generator so
// that the bytes themselves are never held (the peak-memory figure then shows only the save).
const std::string& args_json() {
  static const std::string args = [] {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text =
        R"({"patientId":"0f8fad5b-d9cb-469f-a165-70867728950e","levelId":12,)"
        R"("kind":"composite","mimeType":"video/webm;codecs=vp8,opus","base64Data":")";
    text.reserve(text.size() + (kPayloadBytes + 2) / 3 * 4 + 2);
    std::mt19937 random(7);
    for (size_t i = 0; i + 3 <= kPayloadBytes; i += 3) {
      const uint32_t v = random() & 0xFFFFFF;
      text += kAlphabet[v >> 18];
      text += kAlphabet[(v >> 12) & 63];
      text += kAlphabet[(v >> 6) & 63];
      text += kAlphabet[v & 63];
    }
    // 64 MiB = 3 * 22369621 + 1: the last byte is one padded group.
    const uint32_t last = random() & 0xFF;
    text += kAlphabet[last >> 2];
    text += kAlphabet[(last & 3) << 4];
    text += "==\"}";
    return text;
  }();
  return args;
}

void BM_SavePatientVideo(benchmark::State& state) {
  scratch();
  const std::string& args = args_json();
  for (auto _ : state) {
    auto reply = bridge::CommandBridge().handle("save_patient_video", args);
    if (!reply || !reply->ok) state.SkipWithError(reply ? reply->payload.c_str() : "declined");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadBytes));
}
BENCHMARK(BM_SavePatientVideo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainWrite64MiB(benchmark::State& state) {
  const std::string file = (scratch().root() / "plain.bin").string();
  const std::string& bytes = payload();
  for (auto _ : state) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
    ::close(fd);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadBytes));
}
BENCHMARK(BM_PlainWrite64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string_view base64_text() {
  const std::string& args = args_json();
  const size_t start = args.find("base64Data\":\"") + 13;
  return std::string_view(args.data() + start, args.size() - start - 2);
}

// Decoding into one new 64 MiB string: includes the first touch of that much fresh memory.
void BM_DecodeBase64Whole(benchmark::State& state) {
  const std::string_view text = base64_text();
  for (auto _ : state) {
    auto bytes = media::decode_base64_strict(text);
    if (!bytes) state.SkipWithError(bytes.error().c_str());
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadBytes));
}
BENCHMARK(BM_DecodeBase64Whole)->Unit(benchmark::kMillisecond)->UseRealTime();

// The save's path: the whole check, then decoding piece by piece into one reused buffer.
void BM_DecodeBase64Pieces(benchmark::State& state) {
  const std::string_view text = base64_text();
  for (auto _ : state) {
    if (!media::check_base64_strict(text)) state.SkipWithError("refused");
    media::Base64PieceDecoder decoder(text);
    for (std::string_view piece = decoder.next(); !piece.empty(); piece = decoder.next()) {
      benchmark::DoNotOptimize(piece.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayloadBytes));
}
BENCHMARK(BM_DecodeBase64Pieces)->Unit(benchmark::kMillisecond)->UseRealTime();

// The JSON reader on the whole argument text (the base64 string is a view into it).
void BM_ParseArgs(benchmark::State& state) {
  const std::string& args = args_json();
  for (auto _ : state) {
    auto parsed = state::parse_json(args, state::RepeatedKeys::kLastWins);
    if (!parsed) state.SkipWithError(parsed.error().c_str());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(args.size()));
}
BENCHMARK(BM_ParseArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// One save with the peak resident memory it adds beyond the argument text already held.
void BM_SavePeakMemory(benchmark::State& state) {
  scratch();
  const std::string& args = args_json();
  long long peak = 0;
  long long before = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ::malloc_trim(0);
    reset_peak_rss();
    before = peak_rss_bytes();
    state.ResumeTiming();
    auto reply = bridge::CommandBridge().handle("save_patient_video", args);
    benchmark::DoNotOptimize(reply);
    peak = peak_rss_bytes();
  }
  state.counters["payload_MiB"] = double(kPayloadBytes) / (1 << 20);
  state.counters["args_MiB"] = double(args.size()) / (1 << 20);
  state.counters["rss_before_MiB"] = double(before) / (1 << 20);
  state.counters["peak_rss_MiB"] = double(peak) / (1 << 20);
  state.counters["peak_over_payload"] = double(peak) / double(kPayloadBytes);
  state.counters["added_over_payload"] = double(peak - before) / double(kPayloadBytes);
}
BENCHMARK(BM_SavePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace ombrevo::bench

BENCHMARK_MAIN();
