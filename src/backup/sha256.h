#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <sodium.h>

// SHA-256 for backups and restores, where it is the step that bounds the speed: on processors
// with the x86 SHA extensions (almost every laptop of recent years) the rounds run on them,
// chosen once at run time; elsewhere libsodium's portable code does the work. Both give the
// same digests.
namespace ombrevo::backup {

class Sha256 {
 public:
  static constexpr std::size_t kDigestBytes = 32;
  using Digest = std::array<unsigned char, kDigestBytes>;

  Sha256();
  ~Sha256();  // wipes the state
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::byte> bytes);
  // The digest of everything given since construction or the last finish(); starts again
  // empty afterwards.
  Digest finish();

  // True when this process hashes on the processor's SHA extensions.
  static bool uses_sha_extensions();
  // For tests: hashes with libsodium's code even where the extensions are there.
  static void use_portable_code_for_tests(bool portable);

 private:
  void reset();
  void compress_blocks(const unsigned char* blocks, std::size_t count);

  bool accelerated_ = false;
  std::array<std::uint32_t, 8> words_{};
  std::array<unsigned char, 64> pending_{};
  std::size_t pending_bytes_ = 0;
  std::uint64_t total_bytes_ = 0;
  crypto_hash_sha256_state portable_{};
};

// The lower-case hex form of a digest.
std::string to_hex(const Sha256::Digest& digest);

}  // namespace ombrevo::backup
