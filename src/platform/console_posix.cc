#include "platform/console.h"

namespace ombrevo::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void use_binary_standard_streams() {}

void reach_standard_error() {}

}  // namespace ombrevo::platform
