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

// The same object with calls and files on separate origins: invoke() POSTs to
// `invoke_base` + "/invoke/" + ..., convertFileSrc() gives `file_base` + "/" + .... With
// `text_body` the call's body is the argument object's JSON text instead of a Blob (for an
// engine that hands the host no Blob-backed request body).
struct BridgeRoutes {
  std::string_view invoke_base;
  std::string_view file_base;
  bool text_body = false;
};
std::string bridge_script(const BridgeRoutes& routes);

}  // namespace ombrevo::shell
