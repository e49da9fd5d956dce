#include "shell/bridge_script.h"

#include "shell/http_message.h"

namespace ombrevo::shell {
namespace {

// Receives `invokeServer`, `fileServer` and `textBody` from the literals put in front of it.
constexpr std::string_view kBridgeBody = R"JS(
  'use strict';
  if (window.__OMBREVO_HOST__) return;
  const invokeBase = invokeServer + '/invoke/';
  const fileBase = fileServer + '/';
  const longText = 1 << 16;
  const largeBody = 1 << 20;
  // The host starts the engine with gc() exposed (see the Qt shell); taken before page script
  // runs, so the page cannot replace it.
  const collectGarbage = typeof gc === 'function' ? gc : null;
  const base64Text = /^[A-Za-z0-9+/=]*$/;

  // Base64 is ASCII, one byte per character. Encoding it into a byte array of its length is
  // several times faster in this engine than a loop over its characters, and about twice as
  // fast as letting the Blob encode the string itself.
  const encoder = new TextEncoder();
  function asciiParts(text, parts) {
    const bytes = new Uint8Array(text.length);
    encoder.encodeInto(text, bytes);
    parts.push(bytes);
  }

  // A long base64 text (a saved video) goes into the Blob as it is: it needs no escaping, and
  // copying it through JSON.stringify is the slowest step of a large save.
  function requestBody(args) {
    const long = [];
    const mark = '\u0000ombrevo-long-text-' + Math.random().toString(36).slice(2) + '-';
    const json = JSON.stringify(args, (key, value) => {
      if (typeof value === 'string' && value.length >= longText && base64Text.test(value)) {
        long.push(value);
        return mark + (long.length - 1);
      }
      return value;
    });
    if (long.length === 0) return new Blob([json]);
    const parts = [];
    let at = 0;
    for (let i = 0; i < long.length; i++) {
      const placeholder = JSON.stringify(mark + i);
      const found = json.indexOf(placeholder, at);
      parts.push(json.slice(at, found), '"');
      asciiParts(long[i], parts);
      parts.push('"');
      at = found + placeholder.length;
    }
    parts.push(json.slice(at));
    return new Blob(parts);
  }

  function invoke(command, args) {
    let body;
    try {
      const argument = args == null ? {} : args;
      body = textBody ? JSON.stringify(argument) : requestBody(argument);
    } catch (error) {
      return Promise.reject(String(error));
    }
    // The engine keeps a Blob's bytes in the host process until the page's garbage collector
    // reaches the Blob, which nothing prompts soon after a large save: collect once the call
    // has ended, so that the host's memory comes back.
    const large = (textBody ? body.length : body.size) >= largeBody;
    const settled = () => {
      body = null;
      if (large && collectGarbage) setTimeout(collectGarbage, 0);
    };
    // A Blob without a type keeps this a simple request: no preflight, one round trip.
    const answered = fetch(invokeBase + encodeURIComponent(String(command)), {
      method: 'POST',
      body,
      cache: 'no-store',
      credentials: 'omit',
    })
      .then(
        (response) => {
          if (!response.ok) throw 'The host refused the call (HTTP ' + response.status + ')';
          return response.json();
        },
        (error) => {
          throw 'The host could not be reached: ' + String(error);
        },
      )
      .then((answer) => {
        if (answer.ok) return answer.result;
        throw answer.error;
      });
    answered.then(settled, settled);
    return answered;
  }

  function convertFileSrc(path) {
    return fileBase + encodeURIComponent(String(path));
  }

  Object.defineProperty(window, '__OMBREVO_HOST__', {
    value: Object.freeze({ invoke, convertFileSrc }),
    writable: false,
    configurable: false,
  });
)JS";

}  // namespace

std::string bridge_script(std::string_view server_base) {
  return bridge_script(BridgeRoutes{server_base, server_base, false});
}

std::string bridge_script(const BridgeRoutes& routes) {
  return "(() => {\n  const invokeServer = " + json_string(routes.invoke_base) +
         ";\n  const fileServer = " + json_string(routes.file_base) +
         ";\n  const textBody = " + (routes.text_body ? "true" : "false") + ";" +
         std::string(kBridgeBody) + "})();\n";
}

}  // namespace ombrevo::shell
