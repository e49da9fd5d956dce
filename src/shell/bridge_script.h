#pragma once

#include <string>
#include <string_view>

namespace ombrevo::shell {

// The script placed into the page before any page script runs. It defines
// window.__OMBREVO_HOST__ with
//   invoke(command, args?) -> Promise: POSTs the argument object's JSON (an empty object when
//     args is missing) to `server_base` + "/invoke/<secret>/<command>"; resolves with the
//     decoded result, rejects with the error text itself as a plain string;
//   convertFileSrc(absolutePath) -> `server_base` + "/file/<secret>/" +
//     encodeURIComponent(absolutePath).
// `server_base` is "http://127.0.0.1:<port>"; `secret` goes only into this script.
std::string bridge_script(std::string_view server_base, std::string_view secret);

}  // namespace ombrevo::shell
