#pragma once

#include <string>
#include <string_view>

namespace ombrevo::shell {

// The script placed into the page before any page script runs. It defines
// window.__OMBREVO_HOST__ with
//   invoke(command, args?) -> Promise: POSTs the argument object's JSON (an empty object when
//     args is missing) to `server_base` + "/invoke/" + encodeURIComponent(command); resolves
//     with the decoded result, rejects with the error text itself as a plain string;
//   convertFileSrc(absolutePath) -> `server_base` + "/" + encodeURIComponent(absolutePath).
// `server_base` is "http://<secret>.localhost:<port>"; it goes only into this script.
std::string bridge_script(std::string_view server_base);

}  // namespace ombrevo::shell
