#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

// The encrypted container of a backup file: a clear header, then the content as a sequence of
// authenticated chunks (libsodium's crypto_secretstream_xchacha20poly1305, each chunk prefixed
// with its length), the last one marked final. The key comes from the passphrase through
// Argon2id (crypto_pwhash) with the salt and limits that the header names.
//
// Header (little-endian):
//   "OMBREVO-BACKUP\n\0" | format version u32 | BLAKE2b-32 of the two before   (24 bytes: the
//                                                   part every later layout keeps)
//   algorithm u32 | opslimit u64 | memlimit u64 | salt 16 | stream header 24
//   key check 32  (BLAKE2b keyed with the second half of the derived key, over all before it)
//   header hash 32 (BLAKE2b-256 of everything before it)
// A change to any header byte is found before the key is derived, a wrong passphrase by the key
// check, and any change to a chunk, a missing chunk or a missing end by the chunks' tags. Every
// failure after the key check is reported as damage.
namespace ombrevo::backup {

struct KdfLimits {
  std::uint64_t opslimit = 0;
  std::uint64_t memlimit = 0;  // bytes
};

// crypto_pwhash's moderate limits (3 passes over 256 MiB): what every backup is written with.
KdfLimits moderate_limits();
// The smallest limits Argon2id takes, so that tests do not spend a second per file.
KdfLimits fastest_limits_for_tests();

// Plaintext bytes per chunk.
inline constexpr std::size_t kChunkBytes = 64 * 1024;

// Encrypts into pieces of the file, in order: header() first, then the chunks that seal()
// hands back. Holds one chunk of plaintext at a time.
class Sealer {
 public:
  // Derives the key for a fresh random salt. Errors: a description (random source, memory).
  static Result<std::unique_ptr<Sealer>> create(std::string_view passphrase, KdfLimits limits);
  ~Sealer();
  const std::string& header() const { return header_; }
  // One chunk (at most kChunkBytes of plaintext) as it goes into the file; `final` on the last.
  std::string_view seal(std::span<const std::byte> plain, bool final);

 private:
  Sealer() = default;
  std::string header_;
  std::string cipher_;
  struct State;
  std::unique_ptr<State> state_;
};

// Reads and decrypts a file written by Sealer, chunk by chunk.
class Opener {
 public:
  // Reads the header from `file` (kept, unowned, for the chunks) and derives the key. Errors:
  // kDamaged (not a backup, a changed header, limits beyond what a backup uses), kNewerVersion,
  // kWrongPassphrase, or a description when the memory for the key derivation cannot be had.
  static Result<std::unique_ptr<Opener>> open(std::istream& file, std::string_view passphrase);
  ~Opener();
  // Fills `out` whole with the next plaintext bytes; kDamaged when the chunks do not give them.
  Status read(std::span<std::byte> out);
  // kDamaged unless the last chunk read was the final one, fully consumed, and the file ends
  // right after it.
  Status expect_end();

 private:
  Opener() = default;
  Status next_chunk();
  std::istream* file_ = nullptr;
  std::string plain_;
  std::size_t used_ = 0;
  bool final_ = false;
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ombrevo::backup
