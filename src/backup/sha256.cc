#include "backup/sha256.h"

#include <atomic>
#include <cstring>

#include "backup/sha256_x86.h"

namespace ombrevo::backup {
namespace {

constexpr std::array<std::uint32_t, 8> kInitialWords = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

std::atomic<bool> portable_for_tests{false};

bool extensions_available() {
  static const bool available = x86::sha_extensions_available();
  return available;
}

}  // namespace

bool Sha256::uses_sha_extensions() { return extensions_available() && !portable_for_tests; }

void Sha256::use_portable_code_for_tests(bool portable) { portable_for_tests = portable; }

Sha256::Sha256() : accelerated_(uses_sha_extensions()) { reset(); }

Sha256::~Sha256() {
  sodium_memzero(words_.data(), sizeof words_);
  sodium_memzero(pending_.data(), pending_.size());
  sodium_memzero(&portable_, sizeof portable_);
}

void Sha256::reset() {
  if (!accelerated_) {
    crypto_hash_sha256_init(&portable_);
    return;
  }
  words_ = kInitialWords;
  pending_bytes_ = 0;
  total_bytes_ = 0;
}

void Sha256::compress_blocks(const unsigned char* blocks, std::size_t count) {
  x86::sha256_blocks(words_.data(), blocks, count);
}

void Sha256::update(std::span<const std::byte> bytes) {
  if (bytes.empty()) return;  // its data() may be null, which memcpy() must never see
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  if (!accelerated_) {
    crypto_hash_sha256_update(&portable_, in, left);
    return;
  }
  total_bytes_ += left;
  if (pending_bytes_ > 0) {
    std::size_t take = std::min(left, pending_.size() - pending_bytes_);
    std::memcpy(pending_.data() + pending_bytes_, in, take);
    pending_bytes_ += take;
    in += take;
    left -= take;
    if (pending_bytes_ < pending_.size()) return;
    compress_blocks(pending_.data(), 1);
    pending_bytes_ = 0;
  }
  if (std::size_t whole = left / 64; whole > 0) {
    compress_blocks(in, whole);
    in += whole * 64;
    left -= whole * 64;
  }
  std::memcpy(pending_.data(), in, left);
  pending_bytes_ = left;
}

Sha256::Digest Sha256::finish() {
  Digest digest{};
  if (!accelerated_) {
    crypto_hash_sha256_final(&portable_, digest.data());
    reset();
    return digest;
  }
  // The padding: one 1 bit, zeros up to 8 bytes short of a block's end, the length in bits.
  std::uint64_t bits = total_bytes_ * 8;
  pending_[pending_bytes_++] = 0x80;
  if (pending_bytes_ > 56) {
    std::memset(pending_.data() + pending_bytes_, 0, 64 - pending_bytes_);
    compress_blocks(pending_.data(), 1);
    pending_bytes_ = 0;
  }
  std::memset(pending_.data() + pending_bytes_, 0, 56 - pending_bytes_);
  for (int i = 0; i < 8; ++i) pending_[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  compress_blocks(pending_.data(), 1);
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      digest[4 * i + j] = static_cast<unsigned char>(words_[i] >> (24 - 8 * j));
    }
  }
  reset();
  return digest;
}

std::string to_hex(const Sha256::Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * digest.size());
  for (unsigned char byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

}  // namespace ombrevo::backup
