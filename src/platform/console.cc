#include "platform/console.h"

#include <cstdio>

namespace ombrevo::platform {

bool read_standard_input(std::string& text) {
  char buffer[65536];
  for (;;) {
    std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
    text.append(buffer, got);
    if (got < sizeof buffer) return std::ferror(stdin) == 0;
  }
}

bool read_standard_input_line(std::string& line) {
  const std::size_t start = line.size();
  for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
    line += static_cast<char>(c);
  }
  if (line.size() > start && line.back() == '\r') line.pop_back();
  return std::ferror(stdin) == 0;
}

}  // namespace ombrevo::platform
