#include "bridge/command_bridge.h"

#include <gtest/gtest.h>

namespace ombrevo::bridge {
namespace {

TEST(CommandBridge, DeclinesUnknownCommand) {
  EXPECT_FALSE(handle_command("Load_app_state", "{}").has_value());
}

}  // namespace
}  // namespace ombrevo::bridge
