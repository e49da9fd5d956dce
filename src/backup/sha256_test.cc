#include "backup/sha256.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

namespace ombrevo::backup {
namespace {

std::string reference_hex(const std::vector<unsigned char>& bytes) {
  Sha256::Digest digest{};
  crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
  return to_hex(digest);
}

// Hashes `bytes` in pieces: each piece as long as the next of `cuts`, the rest at the end.
std::string hash_in_pieces(const std::vector<unsigned char>& bytes,
                           const std::vector<std::size_t>& cuts, Sha256& hash) {
  std::span<const std::byte> rest = std::as_bytes(std::span(bytes));
  for (std::size_t cut : cuts) {
    std::size_t take = std::min(cut, rest.size());
    hash.update(rest.first(take));
    rest = rest.subspan(take);
  }
  hash.update(rest);
  return to_hex(hash.finish());
}

// Both ways of hashing: on the processor's extensions (where it has them) and libsodium's code.
class Sha256Test : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    if (!GetParam() && !Sha256::uses_sha_extensions()) {
      GTEST_SKIP() << "This processor has no SHA extensions";
    }
    Sha256::use_portable_code_for_tests(GetParam());
  }
  void TearDown() override { Sha256::use_portable_code_for_tests(false); }
};

TEST_P(Sha256Test, GivesTheStandardsTestVectors) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  Sha256 hash;
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes(c.message.begin(), c.message.end());
    EXPECT_EQ(hash_in_pieces(bytes, {}, hash), c.digest) << c.message.size() << " bytes";
  }
}

TEST_P(Sha256Test, AgreesWithLibsodiumOnEveryLengthAndEveryCut) {
  std::vector<unsigned char> bytes(300);
  randombytes_buf(bytes.data(), bytes.size());
  Sha256 hash;  // reused: finish() must leave it empty
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    std::vector<unsigned char> message(bytes.begin(), bytes.begin() + length);
    std::string expected = reference_hex(message);
    ASSERT_EQ(hash_in_pieces(message, {}, hash), expected) << length << " bytes whole";
    // Pieces that end before, on and after the 64-byte blocks and the padding's 56 bytes.
    for (std::size_t cut : {1, 3, 55, 56, 63, 64, 65, 127, 128, 129}) {
      ASSERT_EQ(hash_in_pieces(message, {cut, cut, cut}, hash), expected)
          << length << " bytes in pieces of " << cut;
    }
    ASSERT_EQ(hash_in_pieces(message, {0, length / 2, 0}, hash), expected)
        << length << " bytes in two halves with empty pieces";
  }
}

INSTANTIATE_TEST_SUITE_P(BothWays, Sha256Test, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "Portable" : "Fastest";
                         });

}  // namespace
}  // namespace ombrevo::backup
