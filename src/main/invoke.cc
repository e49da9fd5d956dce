// ombrevo-invoke COMMAND [ARGS_JSON]: runs one of the window's commands from the command line,
// through the same entry point and on the same application-data folder as the application, so
// that support can inspect and repair a clinician's data. Prints the result's JSON text and exits
// 0, or prints the error text on standard error and exits 1. It leaves start-up care (removing
// what an interrupted save left) to the application, which may be running beside it.
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/command_bridge.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "platform/utf8.h"
#endif

namespace {

// The arguments as UTF-8 text, whatever the system's code page.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc, (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; wide != nullptr && i < count; ++i) {
    arguments.push_back(ombrevo::platform::narrow(wide[i]));
  }
  LocalFree(wide);
  return arguments;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

void print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The texts are UTF-8 bytes: no line-end translation, no code-page conversion.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::vector<std::string> arguments = utf8_arguments(argc, argv);
  if (arguments.size() < 2 || arguments.size() > 3) {
    print(stderr, "usage: ombrevo-invoke COMMAND [ARGS_JSON]");
    return 2;
  }
  const std::string args_json = arguments.size() == 3 ? arguments[2] : "{}";
  ombrevo::bridge::CommandReply reply = ombrevo::bridge::answer_command(arguments[1], args_json);
  print(reply.ok ? stdout : stderr, reply.payload);
  return reply.ok ? 0 : 1;
}
