#include "backup/sealed_stream.h"

#include <sodium.h>

#include <array>
#include <cstring>

#include "backup/backup_format.h"

namespace ombrevo::backup {
namespace {

constexpr char kMagic[16] = {'O', 'M', 'B', 'R', 'E', 'V', 'O',  '-',
                             'B', 'A', 'C', 'K', 'U', 'P', '\n', '\0'};
constexpr std::size_t kPrefixBytes = 24;
constexpr std::size_t kSaltBytes = crypto_pwhash_SALTBYTES;
constexpr std::size_t kStreamHeaderBytes = crypto_secretstream_xchacha20poly1305_HEADERBYTES;
constexpr std::size_t kParamsBytes = 4 + 8 + 8 + kSaltBytes + kStreamHeaderBytes;
constexpr std::size_t kCheckBytes = 32;
constexpr std::size_t kHeaderBytes = kPrefixBytes + kParamsBytes + kCheckBytes + 32;
constexpr std::size_t kKeyBytes = crypto_secretstream_xchacha20poly1305_KEYBYTES;
constexpr std::size_t kMaxCipherChunk = kChunkBytes + crypto_secretstream_xchacha20poly1305_ABYTES;
// No backup asks for more; a header asking more is damage, not a reason to take gigabytes of
// memory or minutes of the processor.
constexpr std::uint64_t kMaxMemlimit = crypto_pwhash_MEMLIMIT_MODERATE;
constexpr std::uint64_t kMaxOpslimit = 2 * crypto_pwhash_OPSLIMIT_MODERATE;

void put_u32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
void put_u64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
std::uint64_t get_le(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

std::array<unsigned char, 4> prefix_check(std::string_view magic_and_version) {
  std::array<unsigned char, 4> check{};
  crypto_generichash(check.data(), check.size(), bytes_of(magic_and_version),
                     magic_and_version.size(), nullptr, 0);
  return check;
}

// Both halves of the derived key: the stream's and the key check's. Wiped when dropped.
struct DerivedKey {
  std::array<unsigned char, 2 * kKeyBytes> bytes{};
  ~DerivedKey() { sodium_memzero(bytes.data(), bytes.size()); }
  unsigned char* stream() { return bytes.data(); }
  unsigned char* check() { return bytes.data() + kKeyBytes; }
};

Status derive(DerivedKey& key, std::string_view passphrase, const unsigned char* salt,
              KdfLimits limits) {
  if (crypto_pwhash(key.bytes.data(), key.bytes.size(), passphrase.data(), passphrase.size(), salt,
                    limits.opslimit, static_cast<std::size_t>(limits.memlimit),
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return Error("Could not derive the backup key: not enough memory");
  }
  return ok();
}

std::array<unsigned char, kCheckBytes> key_check(DerivedKey& key, std::string_view covered) {
  std::array<unsigned char, kCheckBytes> check{};
  crypto_generichash(check.data(), check.size(), bytes_of(covered), covered.size(), key.check(),
                     kKeyBytes);
  return check;
}

bool read_bytes(std::istream& in, void* out, std::size_t count) {
  in.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
  return static_cast<std::size_t>(in.gcount()) == count;
}

Status ensure_sodium() {
  if (sodium_init() < 0) return Error("Could not start the cryptography library");
  return ok();
}

}  // namespace

KdfLimits moderate_limits() {
  return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
}

KdfLimits fastest_limits_for_tests() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

struct Sealer::State {
  crypto_secretstream_xchacha20poly1305_state stream;
  ~State() { sodium_memzero(&stream, sizeof stream); }
};

Result<std::unique_ptr<Sealer>> Sealer::create(std::string_view passphrase, KdfLimits limits) {
  if (Status started = ensure_sodium(); !started) return Error(started.error());
  std::unique_ptr<Sealer> sealer(new Sealer());
  sealer->state_ = std::make_unique<State>();
  std::string& header = sealer->header_;
  header.assign(kMagic, sizeof kMagic);
  put_u32(header, kFormatVersion);
  std::array<unsigned char, 4> prefix = prefix_check(header);
  header.append(reinterpret_cast<const char*>(prefix.data()), prefix.size());

  std::array<unsigned char, kSaltBytes> salt{};
  randombytes_buf(salt.data(), salt.size());
  DerivedKey key;
  if (Status derived = derive(key, passphrase, salt.data(), limits); !derived) {
    return Error(derived.error());
  }
  std::array<unsigned char, kStreamHeaderBytes> stream_header{};
  crypto_secretstream_xchacha20poly1305_init_push(&sealer->state_->stream, stream_header.data(),
                                                  key.stream());
  put_u32(header, crypto_pwhash_ALG_ARGON2ID13);
  put_u64(header, limits.opslimit);
  put_u64(header, limits.memlimit);
  header.append(reinterpret_cast<const char*>(salt.data()), salt.size());
  header.append(reinterpret_cast<const char*>(stream_header.data()), stream_header.size());
  std::array<unsigned char, kCheckBytes> check = key_check(key, header);
  header.append(reinterpret_cast<const char*>(check.data()), check.size());
  std::array<unsigned char, 32> digest{};
  crypto_generichash(digest.data(), digest.size(), bytes_of(header), header.size(), nullptr, 0);
  header.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  sealer->cipher_.resize(4 + kMaxCipherChunk);
  return sealer;
}

Sealer::~Sealer() = default;

std::string_view Sealer::seal(std::span<const std::byte> plain, bool final) {
  unsigned long long length = 0;
  auto* out = reinterpret_cast<unsigned char*>(cipher_.data());
  crypto_secretstream_xchacha20poly1305_push(
      &state_->stream, out + 4, &length, reinterpret_cast<const unsigned char*>(plain.data()),
      plain.size(), nullptr, 0,
      final ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
            : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((length >> (8 * i)) & 0xFF);
  return std::string_view(cipher_.data(), 4 + static_cast<std::size_t>(length));
}

struct Opener::State {
  crypto_secretstream_xchacha20poly1305_state stream;
  std::string cipher;
  ~State() { sodium_memzero(&stream, sizeof stream); }
};

Result<std::unique_ptr<Opener>> Opener::open(std::istream& file, std::string_view passphrase) {
  if (Status started = ensure_sodium(); !started) return Error(started.error());
  std::array<unsigned char, kHeaderBytes> header{};
  if (!read_bytes(file, header.data(), kPrefixBytes) ||
      std::memcmp(header.data(), kMagic, sizeof kMagic) != 0) {
    return Error(kDamaged);
  }
  std::string_view prefix(reinterpret_cast<const char*>(header.data()), sizeof kMagic + 4);
  if (prefix_check(prefix) !=
      std::array<unsigned char, 4>{header[20], header[21], header[22], header[23]}) {
    return Error(kDamaged);
  }
  if (get_le(header.data() + sizeof kMagic, 4) > kFormatVersion) return Error(kNewerVersion);
  if (!read_bytes(file, header.data() + kPrefixBytes, kHeaderBytes - kPrefixBytes)) {
    return Error(kDamaged);
  }
  std::array<unsigned char, 32> digest{};
  crypto_generichash(digest.data(), digest.size(), header.data(), kHeaderBytes - 32, nullptr, 0);
  if (sodium_memcmp(digest.data(), header.data() + kHeaderBytes - 32, 32) != 0) {
    return Error(kDamaged);
  }
  const unsigned char* params = header.data() + kPrefixBytes;
  KdfLimits limits{get_le(params + 4, 8), get_le(params + 12, 8)};
  if (get_le(params, 4) != crypto_pwhash_ALG_ARGON2ID13 ||
      limits.opslimit < crypto_pwhash_OPSLIMIT_MIN || limits.opslimit > kMaxOpslimit ||
      limits.memlimit < crypto_pwhash_MEMLIMIT_MIN || limits.memlimit > kMaxMemlimit) {
    return Error(kDamaged);
  }
  DerivedKey key;
  if (Status derived = derive(key, passphrase, params + 20, limits); !derived) {
    return Error(derived.error());
  }
  std::string_view covered(reinterpret_cast<const char*>(header.data()),
                           kPrefixBytes + kParamsBytes);
  std::array<unsigned char, kCheckBytes> check = key_check(key, covered);
  if (sodium_memcmp(check.data(), header.data() + kPrefixBytes + kParamsBytes, kCheckBytes) != 0) {
    return Error(kWrongPassphrase);
  }
  std::unique_ptr<Opener> opener(new Opener());
  opener->file_ = &file;
  opener->state_ = std::make_unique<State>();
  if (crypto_secretstream_xchacha20poly1305_init_pull(&opener->state_->stream, params + 20 + 16,
                                                      key.stream()) != 0) {
    return Error(kDamaged);
  }
  opener->state_->cipher.resize(kMaxCipherChunk);
  return opener;
}

Opener::~Opener() {
  if (!plain_.empty()) sodium_memzero(plain_.data(), plain_.size());
}

Status Opener::next_chunk() {
  if (final_) return Error(kDamaged);
  unsigned char length_bytes[4];
  if (!read_bytes(*file_, length_bytes, 4)) return Error(kDamaged);
  std::uint64_t length = get_le(length_bytes, 4);
  if (length < crypto_secretstream_xchacha20poly1305_ABYTES || length > kMaxCipherChunk) {
    return Error(kDamaged);
  }
  std::string& cipher = state_->cipher;
  if (!read_bytes(*file_, cipher.data(), static_cast<std::size_t>(length))) return Error(kDamaged);
  plain_.resize(kChunkBytes);
  unsigned long long plain_length = 0;
  unsigned char tag = 0;
  if (crypto_secretstream_xchacha20poly1305_pull(
          &state_->stream, reinterpret_cast<unsigned char*>(plain_.data()), &plain_length, &tag,
          reinterpret_cast<const unsigned char*>(cipher.data()), length, nullptr, 0) != 0) {
    return Error(kDamaged);
  }
  plain_.resize(static_cast<std::size_t>(plain_length));
  used_ = 0;
  if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
    final_ = true;
  } else if (tag != crypto_secretstream_xchacha20poly1305_TAG_MESSAGE) {
    return Error(kDamaged);
  }
  return ok();
}

Status Opener::read(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    if (used_ == plain_.size()) {
      if (Status next = next_chunk(); !next) return next;
      continue;
    }
    std::size_t take = std::min(out.size() - done, plain_.size() - used_);
    std::memcpy(out.data() + done, plain_.data() + used_, take);
    used_ += take;
    done += take;
  }
  return ok();
}

Status Opener::expect_end() {
  if (!final_ || used_ != plain_.size()) return Error(kDamaged);
  if (file_->peek() != std::istream::traits_type::eof()) return Error(kDamaged);
  return ok();
}

}  // namespace ombrevo::backup
