/*
 * Takes the name straight from platform::data_folder_tag, so both stay the same for a folder.
 */
#include "shell/instance_name.h"

#include "platform/data_lock.h"

namespace ombrevo::shell {

std::string instance_name(const std::filesystem::path& data_dir) {
  return platform::data_folder_tag(data_dir);
}

}  // namespace ombrevo::shell
