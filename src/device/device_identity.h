#pragma once

#include <string>

#include "platform/env.h"
#include "platform/result.h"

namespace ombrevo::device {

inline constexpr const char* kDeviceUuidFileName = "device-uuid.txt";

// A new random (version 4) UUID in canonical lower-case 36-character form, from the system's
// cryptographic random source.
Result<std::string> make_uuid_v4();

// The identifier stored in device-uuid.txt in the application-data directory, trimmed of Unicode
// white space; when there is no file or it holds only white space, a new identifier written
// there atomically. Errors: resolve_app_data_dir()'s, "Could not create app data directory: ",
// "Could not read device UUID: ", "Could not write device UUID: " with the cause.
Result<std::string> get_or_create_device_uuid(const platform::Env& env);

}  // namespace ombrevo::device
