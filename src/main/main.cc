#include <filesystem>
#include <iostream>
#include <vector>

#include "bridge/command_bridge.h"
#include "platform/app_dirs.h"
#include "shell/shell.h"

namespace {

std::vector<std::filesystem::path> local_file_scope() {
  std::vector<std::filesystem::path> scope;
  for (auto folder : {ombrevo::platform::resource_dir(), ombrevo::platform::app_data_dir(),
                      ombrevo::platform::local_app_data_dir()}) {
    if (folder) scope.push_back(std::move(folder.value()));
  }
  return scope;
}

ombrevo::shell::CommandAnswer run_command(std::string_view command, std::string_view args_json) {
  auto reply = ombrevo::bridge::handle_command(command, args_json);
  if (!reply) return {false, ombrevo::bridge::unknown_command_error(command)};
  return {reply->ok, std::move(reply->payload)};
}

}  // namespace

int main(int argc, char** argv) {
  ombrevo::shell::ShellConfig config;
  config.local_file_scope = local_file_scope;
  if (auto data_dir = ombrevo::platform::app_data_dir()) config.instance_folder = data_dir.value();
  ombrevo::Status ran = ombrevo::shell::run_shell(argc, argv, config, run_command);
  if (!ran) {
    std::cerr << "error while running Ombrevo Desktop: " << ran.error() << "\n";
    return 101;
  }
  return 0;
}
