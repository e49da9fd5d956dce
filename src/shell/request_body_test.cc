/*
 * Checks that RequestBody's capacity follows the bytes received, not the declared length, and that
 * surplus bytes are dropped.
 */
#include "shell/request_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ombrevo::shell {
namespace {

TEST(RequestBody, ReservesOnlyWhatHasArrived) {
  RequestBody body(std::size_t{1} << 30);
  EXPECT_EQ(body.append("{"), 1u);
  EXPECT_LE(body.capacity(), 64u * 1024);
  std::string piece(300 * 1024, 'a');
  for (int i = 0; i < 10; ++i) body.append(piece);
  EXPECT_EQ(body.size(), 1 + 10 * piece.size());
  // Doubling starts from a block too small for the new size, so it stays below twice that size:
  // here 4915216 bytes for 3072001 held.
  EXPECT_LE(body.capacity(), 2 * body.size());
  EXPECT_FALSE(body.complete());
  EXPECT_FALSE(body.failed());
}

TEST(RequestBody, StopsAtTheDeclaredLength) {
  struct Case {
    std::size_t declared;
    std::vector<std::string> pieces;
    std::string want;
  };
  // The last case crosses the first block's size and then has its second piece cut from 40000 to
  // 30000 bytes.
  const Case cases[] = {
      {0, {}, ""},
      {0, {"extra"}, ""},
      {5, {"ab", "cd", "efgh"}, "abcde"},
      {100000,
       {std::string(70000, 'x'), std::string(40000, 'y')},
       std::string(70000, 'x') + std::string(30000, 'y')},
  };
  for (const Case& c : cases) {
    RequestBody body(c.declared);
    for (const std::string& piece : c.pieces) body.append(piece);
    EXPECT_TRUE(body.complete()) << c.declared;
    EXPECT_EQ(body.view(), c.want) << c.declared;
    EXPECT_LE(body.capacity(), c.declared) << c.declared;
  }
}

}  // namespace
}  // namespace ombrevo::shell
