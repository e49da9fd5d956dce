// Throughput of the steps a backup's restore runs on every byte: SHA-256 on the processor's SHA
// extensions and in libsodium's portable code, and the stream cipher's decryption.
// Run: build/bench_backup_crypto   (bytes_per_second is the figure)
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstddef>
#include <string>
#include <vector>

#include "backup/sha256.h"

namespace {

constexpr std::size_t kPiece = 64 * 1024;

void Sha256(benchmark::State& state, bool portable) {
  if (!portable && !ombrevo::backup::Sha256::uses_sha_extensions()) {
    state.SkipWithError("this processor has no SHA extensions");
    return;
  }
  ombrevo::backup::Sha256::use_portable_code_for_tests(portable);
  std::vector<std::byte> piece(kPiece, std::byte{0x5a});
  ombrevo::backup::Sha256 hash;
  for (auto _ : state) hash.update(piece);
  benchmark::DoNotOptimize(hash.finish());
  ombrevo::backup::Sha256::use_portable_code_for_tests(false);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPiece));
}
BENCHMARK_CAPTURE(Sha256, sha_extensions, false);
BENCHMARK_CAPTURE(Sha256, libsodium_portable, true);

void Decrypt(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("libsodium did not start");
  unsigned char key[crypto_secretstream_xchacha20poly1305_KEYBYTES];
  unsigned char header[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
  crypto_secretstream_xchacha20poly1305_keygen(key);
  crypto_secretstream_xchacha20poly1305_state push;
  crypto_secretstream_xchacha20poly1305_init_push(&push, header, key);
  std::vector<unsigned char> plain(kPiece, 0x5a);
  std::vector<unsigned char> cipher(kPiece + crypto_secretstream_xchacha20poly1305_ABYTES);
  std::vector<std::vector<unsigned char>> chunks;
  for (int i = 0; i < 64; ++i) {
    crypto_secretstream_xchacha20poly1305_push(&push, cipher.data(), nullptr, plain.data(),
                                               plain.size(), nullptr, 0, 0);
    chunks.push_back(cipher);
  }
  for (auto _ : state) {
    crypto_secretstream_xchacha20poly1305_state pull;
    crypto_secretstream_xchacha20poly1305_init_pull(&pull, header, key);
    for (const auto& chunk : chunks) {
      unsigned char tag = 0;
      crypto_secretstream_xchacha20poly1305_pull(&pull, plain.data(), nullptr, &tag, chunk.data(),
                                                 chunk.size(), nullptr, 0);
    }
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunks.size() * kPiece));
}
BENCHMARK(Decrypt);

}  // namespace

BENCHMARK_MAIN();
