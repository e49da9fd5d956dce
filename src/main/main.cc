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

}  // namespace

int main(int argc, char** argv) {
  ombrevo::shell::ShellConfig config;
  config.local_file_scope = local_file_scope;
  if (auto data_dir = ombrevo::platform::app_data_dir()) config.instance_folder = data_dir.value();
  // Only the copy that owns the data folder may clear what an interrupted run left there:
  // a copy handing over must not take a temporary file from under a running save.
  config.on_data_owned = ombrevo::bridge::clean_up_after_interrupted_runs;
  ombrevo::Status ran =
      ombrevo::shell::run_shell(argc, argv, config, ombrevo::bridge::answer_command);
  if (!ran) {
    std::cerr << "error while running Ombrevo Desktop: " << ran.error() << "\n";
    return 101;
  }
  return 0;
}
