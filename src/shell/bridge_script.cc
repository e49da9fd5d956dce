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

  // Every call is numbered in the order invoke() was called (the host runs them in that order,
  // whatever order their bodies arrive in), under a name drawn for this page load.
  const pageName = (() => {
    const words = new Uint32Array(2);
    crypto.getRandomValues(words);
    return words[0].toString(36) + words[1].toString(36);
  })();
  let lastNumber = 0;
  // A body longer than this travels in parts of at most partSize, which the host joins before
  // the command runs: no request meets the engine's body-size limits. (Tests pass smaller ones.)
  const partOver = typeof partLimits === 'object' ? partLimits.over : 64 * 1024 * 1024;
  const partSize = typeof partLimits === 'object' ? partLimits.size : 16 * 1024 * 1024;

  // Base64 is ASCII, one byte per character. Encoding it into a byte array of its length is
  // several times faster in this engine than a loop over its characters, and about twice as
  // fast as letting the Blob encode the string itself.
  const encoder = new TextEncoder();
  function asciiParts(text, parts) {
    const bytes = new Uint8Array(text.length);
    encoder.encodeInto(text, bytes);
    parts.push(bytes);
  }

  // A call's body is built a slice at a time: a large argument (a whole workspace of many
  // clients) takes far longer to write out than one frame, and the page must be able to paint
  // what it has just shown meanwhile. Small calls are built within their first slice and leave
  // at once. The text is the one JSON.stringify gives.
  const sliceMs = 6;
  const arrayRun = 50;
  const textRun = 1 << 16;
  const isPlainObject = (value) => {
    if (value === null || typeof value !== 'object' || typeof value.toJSON === 'function') {
      return false;
    }
    const prototype = Object.getPrototypeOf(value);
    return prototype === Object.prototype || prototype === null;
  };

  // Collects the body's pieces. Without `textBody`, text is turned into bytes as it comes
  // (a Blob made from bytes costs this engine a fraction of one made from text), and a long
  // base64 text (a saved video) goes in as it is: it needs no escaping.
  function bodyWriter() {
    const parts = [];
    let texts = [];
    let pending = 0;
    const flush = () => {
      if (texts.length === 0) return;
      const text = texts.join('');
      texts = [];
      pending = 0;
      if (textBody) {
        parts.push(text);
        return;
      }
      const bytes = new Uint8Array(text.length * 3);
      const { written } = encoder.encodeInto(text, bytes);
      parts.push(bytes.subarray(0, written));
    };
    return {
      text(piece) {
        texts.push(piece);
        pending += piece.length;
        if (pending >= textRun) flush();
      },
      ascii(piece) {
        if (textBody) return this.text(piece);
        flush();
        asciiParts(piece, parts);
      },
      body() {
        flush();
        return textBody ? parts.join('') : new Blob(parts);
      },
    };
  }

  // Writes `value` as JSON into `out`, yielding between pieces. Plain objects and arrays are
  // walked (long arrays in runs, each run written by JSON.stringify); anything else is
  // written by JSON.stringify itself. `seen` holds the objects being walked: a cycle fails
  // as JSON.stringify would.
  function* writeJson(value, out, seen) {
    const array = Array.isArray(value);
    if (!array && !isPlainObject(value)) {
      out.text(String(JSON.stringify(value)));
      return;
    }
    if (seen.has(value)) throw new TypeError('Converting circular structure to JSON');
    seen.add(value);
    if (array) {
      out.text('[');
      for (let at = 0; at < value.length; at += arrayRun) {
        if (at > 0) out.text(',');
        const run = value.slice(at, at + arrayRun);
        if (run.some((item) => Array.isArray(item) || isPlainObject(item))) {
          for (let i = 0; i < run.length; i++) {
            if (i > 0) out.text(',');
            const item = run[i];
            if (Array.isArray(item) || isPlainObject(item)) yield* writeNested(item, out, seen);
            else out.text(JSON.stringify(item) ?? 'null');
          }
        } else {
          out.text(JSON.stringify(run).slice(1, -1));
        }
        yield;
      }
      out.text(']');
    } else {
      out.text('{');
      let first = true;
      for (const key of Object.keys(value)) {
        const member = value[key];
        const long = typeof member === 'string' && member.length >= longText;
        let written;
        if (!long && !Array.isArray(member) && !isPlainObject(member)) {
          written = JSON.stringify(member);
          if (written === undefined) continue;
        }
        out.text((first ? '' : ',') + JSON.stringify(key) + ':');
        first = false;
        if (written !== undefined) {
          out.text(written);
        } else if (long && base64Text.test(member)) {
          out.text('"');
          out.ascii(member);
          out.text('"');
        } else if (long) {
          out.text(JSON.stringify(member));
        } else {
          yield* writeJson(member, out, seen);
        }
      }
      out.text('}');
    }
    seen.delete(value);
  }

  // A nested object inside a long array: small ones (a record) are written whole.
  function* writeNested(item, out, seen) {
    if (seen.has(item)) throw new TypeError('Converting circular structure to JSON');
    const text = JSON.stringify(item);
    if (text.length < textRun || textBody) {
      out.text(text);
      return;
    }
    yield* writeJson(item, out, seen);
  }

  // Calls leave in the order they were made: a call waits while an earlier one's body is
  // still being built. A call takes its number once its body is built, so a call that fails
  // before it leaves leaves no gap that later calls would wait for.
  const queue = [];
  function buildNext() {
    const deadline = performance.now() + sliceMs;
    while (queue.length > 0) {
      const call = queue[0];
      try {
        while (!call.steps.next().done) {
          if (performance.now() >= deadline) {
            setTimeout(buildNext, 0);
            return;
          }
        }
        queue.shift();
        call.send({ body: call.out.body(), number: ++lastNumber });
      } catch (error) {
        queue.shift();
        call.fail(String(error));
      }
    }
  }

  function buildBody(argument) {
    return new Promise((send, fail) => {
      const out = bodyWriter();
      queue.push({ out, steps: writeJson(argument, out, new Set()), send, fail });
      if (queue.length === 1) buildNext();
    });
  }

  // One request; resolves with the host's answer record.
  // The host did not run call `number` (it refused it, or may never have seen it): later calls
  // must not wait for it. The notice goes on a route of its own, so that whatever stopped this
  // command's requests lets it through.
  function giveUp(number) {
    const skip = invokeBase + 'given-up?call=' + pageName + '.' + number + '&skip=1';
    fetch(skip, { method: 'POST', body: '', cache: 'no-store', credentials: 'omit' }).catch(
      () => undefined,
    );
  }

  function post(url, body, number) {
    // A Blob without a type keeps this a simple request: no preflight, one round trip.
    return fetch(url, { method: 'POST', body, cache: 'no-store', credentials: 'omit' }).then(
      (response) => {
        if (!response.ok) {
          giveUp(number);
          throw 'The host refused the call (HTTP ' + response.status + ')';
        }
        return response.json();
      },
      (error) => {
        giveUp(number);
        throw 'The host could not be reached: ' + String(error);
      },
    );
  }

  // The parts of a long body; text is never cut inside a character's surrogate pair, and a part
  // of text beyond ASCII is kept short enough for its UTF-8 bytes.
  function bodyParts(body) {
    if (!textBody) {
      const parts = [];
      for (let at = 0; at < body.size; at += partSize) parts.push(body.slice(at, at + partSize));
      return parts;
    }
    const parts = [];
    for (let at = 0; at < body.length; ) {
      let end = Math.min(body.length, at + partSize);
      if (/[^\x00-\x7f]/.test(body.slice(at, end))) end = Math.min(body.length, at + Math.floor(partSize / 3));
      const last = body.charCodeAt(end - 1);
      if (end < body.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
      parts.push(body.slice(at, end));
      at = end;
    }
    return parts;
  }

  function send(command, body, number) {
    // The engine keeps a Blob's bytes in the host process until the page's garbage collector
    // reaches the Blob, which nothing prompts soon after a large save: collect once the call
    // has ended, so that the host's memory comes back.
    const size = textBody ? body.length : body.size;
    const large = size >= largeBody;
    const settled = () => {
      body = null;
      if (large && collectGarbage) setTimeout(collectGarbage, 0);
    };
    const url =
      invokeBase + encodeURIComponent(String(command)) + '?call=' + pageName + '.' + number;
    let answered;
    if (size <= partOver) {
      answered = post(url, body, number);
    } else {
      // Each part once the host has taken the one before; the last one's answer is the call's.
      const parts = bodyParts(body);
      answered = parts.reduce(
        (previous, part, index) =>
          previous.then((answer) => {
            if (answer && !answer.ok) return answer;
            return post(url + '&part=' + index + '&parts=' + parts.length, part, number);
          }),
        Promise.resolve(null),
      );
    }
    answered = answered.then((answer) => {
      if (answer.ok) return answer.result;
      throw answer.error;
    });
    answered.then(settled, settled);
    return answered;
  }

  function invoke(command, args) {
    return buildBody(args == null ? {} : args).then(({ body, number }) =>
      send(command, body, number),
    );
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

// Calls and files share one origin here. With base B, invoke('save') posts {} to B/invoke/save,
// and convertFileSrc('/a b.mp4') gives B/%2Fa%20b.mp4: the encoding turns the slashes of a path
// into %2F, so the whole path is a single segment after the base. The script adds its own slash,
// so a base ending in one would give a double slash.
std::string bridge_script(std::string_view server_base) {
  // False selects Blob bodies. Text is then encoded once 65536 UTF-16 units are pending, into an
  // array of three bytes per unit, which is the most UTF-8 can need, and cut to the length
  // written. A string member of at least 65536 characters that holds only base64 characters skips
  // JSON.stringify: its bytes go between two quotes, after the pending text is flushed so that the
  // pieces keep their order.
  return bridge_script(BridgeRoutes{server_base, server_base, false});
}

// The script's slices depend on where writeJson() yields, which is after each run of 50 array
// items. An array of 120 items goes out as items 0-49, 50-99 and 100-119, with a comma before the
// second and third runs, and buildNext() checks the clock after each. An object with no arrays
// inside has no such point and is written in one go. As in JSON.stringify, an undefined member is
// skipped before its key is written, while an undefined array item becomes null.
std::string bridge_script(const BridgeRoutes& routes) {
  // The constants must come before the body, which reads both servers as soon as it runs.
  // json_string() turns each base into a quoted literal, while `textBody` is written as a bare
  // true or false. The enclosing function keeps these names out of the page's global scope and
  // makes the body's early return legal when the host object already exists. The body is copied
  // into a std::string because a string_view cannot be appended with + here.
  return "(() => {\n  const invokeServer = " + json_string(routes.invoke_base) +
         ";\n  const fileServer = " + json_string(routes.file_base) +
         ";\n  const textBody = " + (routes.text_body ? "true" : "false") + ";" +
         std::string(kBridgeBody) + "})();\n";
}

}  // namespace ombrevo::shell
