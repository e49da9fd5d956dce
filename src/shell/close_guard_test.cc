/*
 * Drives CloseGuard through answer_call and reads the outcome back with unsaved(). A well-formed
 * set_unsaved_media call stores its boolean and is answered with "null". A malformed one is
 * answered with an error and leaves the stored value alone. Another command gets no reply object,
 * which leaves it to a different handler.
 */
#include "shell/close_guard.h"

#include <gtest/gtest.h>

namespace ombrevo::shell {
namespace {

TEST(CloseGuard, RecordsTheLastValueAndAnswersNull) {
  CloseGuard guard;
  EXPECT_FALSE(guard.unsaved());
  struct Step {
    const char* args;
    bool unsaved_after;
  };
  const Step steps[] = {
      {R"({"unsaved":true})", true},
      {R"({"unsaved":true,"other":1})", true},
      {R"({"unsaved":false})", false},
      {R"({"unsaved":false,"unsaved":true})", true},  // the later member counts
  };
  // One guard serves the whole list, so each step starts from the state the step before left: the
  // third must turn a stored true back to false.
  for (const Step& step : steps) {
    std::optional<bridge::CommandReply> answer = guard.answer_call("set_unsaved_media", step.args);
    // Stops the test here on an empty optional, since the next lines dereference it.
    ASSERT_TRUE(answer.has_value()) << step.args;
    EXPECT_TRUE(answer->ok) << step.args;
    EXPECT_EQ(answer->payload, "null") << step.args;
    EXPECT_EQ(guard.unsaved(), step.unsaved_after) << step.args;
  }
}

TEST(CloseGuard, RefusesBadArgumentsAndKeepsTheLastValue) {
  struct Case {
    const char* args;
    const char* error_start;
  };
  const Case cases[] = {
      {"", "Invalid args `unsaved` for command `set_unsaved_media`: missing"},
      {"null", "Invalid args `unsaved` for command `set_unsaved_media`: missing"},
      {"{}", "Invalid args `unsaved` for command `set_unsaved_media`: missing"},
      {R"({"unsaved":1})",
       "Invalid args `unsaved` for command `set_unsaved_media`: expected a boolean"},
      {R"({"unsaved":"false"})",
       "Invalid args `unsaved` for command `set_unsaved_media`: expected a boolean"},
      {"[true]", "Invalid args for command `set_unsaved_media`: expected a JSON object"},
      {"{", "Invalid args for command `set_unsaved_media`: "},
  };
  for (const Case& c : cases) {
    CloseGuard guard;
    // Stores true first: a new guard already reports false, so a wrong reset to false would
    // otherwise go unnoticed.
    ASSERT_TRUE(guard.answer_call("set_unsaved_media", R"({"unsaved":true})")->ok);
    std::optional<bridge::CommandReply> answer = guard.answer_call("set_unsaved_media", c.args);
    ASSERT_TRUE(answer.has_value()) << c.args;
    EXPECT_FALSE(answer->ok) << c.args;
    // rfind with position 0 matches only at the start, so this is a prefix test that leaves the
    // rest of the message open.
    EXPECT_EQ(answer->payload.rfind(c.error_start, 0), 0u) << c.args << " -> " << answer->payload;
    EXPECT_TRUE(guard.unsaved()) << c.args;
  }
}

TEST(CloseGuard, LeavesEveryOtherCommandToTheHandler) {
  CloseGuard guard;
  // The name must match exactly: a trailing space or other letter case makes it another command.
  for (const char* command : {"load_app_state", "set_unsaved_media ", "SET_UNSAVED_MEDIA", ""}) {
    EXPECT_FALSE(guard.answer_call(command, R"({"unsaved":true})").has_value()) << command;
  }
  EXPECT_FALSE(guard.unsaved());
}

}  // namespace
}  // namespace ombrevo::shell
