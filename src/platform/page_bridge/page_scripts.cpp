/*
 * Builds the JavaScript injected into pages. The bridge posts keyed JSON requests to the native
 * message handler and turns the replies into promises. Two constant scripts reroute blank-target
 * links and alert/confirm through that bridge. The key is spliced between a fixed head and tail as
 * a JSON string literal. The two constant scripts look the bridge up on window and do nothing if
 * it is absent, so they must run after it.
 */
#include "platform/page_bridge/page_scripts.h"

#include <array>
#include <cstdint>
#include <random>

#include <nlohmann/json.hpp>

namespace halvane::platform {

namespace {

// Everything the bridge uses is taken at document start, before any page script can replace it.
constexpr std::string_view kBridgeHead = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__HALVANE_BRIDGE__')) {
    return;
  }
  var key = )JS";

// Copies postMessage, Reflect.apply, the JSON functions and the Promise methods into locals, so
// later reassignment by the page does not change invoke. An undefined reply leaves the promise
// pending, as for a dropped request. A non-string or unparsable reply rejects with 'page bridge
// reply malformed'. Every rejection passes a plain string, built by textOf when the reason is not
// one. The global is defined non-writable and non-configurable, and a second injection returns
// early without replacing it.
constexpr std::string_view kBridgeTail = R"JS(;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers ? handlers.halvane : undefined;
  var post = handler ? handler.postMessage : undefined;
  var apply = Reflect.apply;
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var resolveWith = Promise.resolve.bind(Promise);
  var then = Promise.prototype.then;

  function textOf(reason) {
    if (typeof reason === 'string') {
      return reason;
    }
    try {
      if (reason && typeof reason.message === 'string') {
        return reason.message;
      }
      return String(reason);
    } catch (e) {
      return 'page bridge call failed';
    }
  }

  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      var message;
      try {
        message = stringify({ cmd: cmd, args: args, key: key });
      } catch (e) {
        reject(textOf(e));
        return;
      }
      if (typeof post !== 'function') {
        reject('page bridge unavailable');
        return;
      }
      var pending;
      try {
        pending = apply(post, handler, [message]);
      } catch (e) {
        reject(textOf(e));
        return;
      }
      apply(then, resolveWith(pending), [function (reply) {
        if (reply === undefined) {
          return;  // dropped by the native side: no answer
        }
        if (typeof reply !== 'string') {
          reject('page bridge reply malformed');
          return;
        }
        var value;
        try {
          value = parse(reply);
        } catch (e) {
          reject('page bridge reply malformed');
          return;
        }
        resolve(value);
      }, function (reason) {
        reject(textOf(reason));
      }]);
    });
  }

  Object.freeze(invoke);
  Object.defineProperty(window, '__HALVANE_BRIDGE__', {
    value: Object.freeze({ invoke: invoke }),
    writable: false,
    enumerable: false,
    configurable: false
  });
})();
)JS";

// Listens on window in the capture phase, so it sees the click before it reaches the target. Uses
// composedPath when that yields entries, otherwise walks parentNode from the target, and takes the
// first anchor. Only hrefs beginning with one of the four prefixes are rerouted, and a rejection
// of the open call is swallowed.
constexpr std::string_view kBlankLinkScript = R"JS((function () {
  'use strict';
  var bridge = window.__HALVANE_BRIDGE__;
  if (!bridge || typeof bridge.invoke !== 'function') {
    return;
  }
  var invoke = bridge.invoke;
  var Anchor = window.HTMLAnchorElement;
  var prefixes = ['http://', 'https://', 'mailto:', 'tel:'];

  function nearestLink(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    if (!path || path.length === 0) {
      path = [];
      for (var node = event.target; node; node = node.parentNode) {
        path.push(node);
      }
    }
    for (var i = 0; i < path.length; i++) {
      if (Anchor && path[i] instanceof Anchor) {
        return path[i];
      }
    }
    return null;
  }

  window.addEventListener('click', function (event) {
    try {
      var link = nearestLink(event);
      if (!link || String(link.target).toLowerCase() !== '_blank') {
        return;
      }
      var href = String(link.href);
      for (var i = 0; i < prefixes.length; i++) {
        if (href.indexOf(prefixes[i]) === 0) {
          event.preventDefault();
          invoke('plugin:shell|open', { path: href }).then(null, function () {});
          return;
        }
      }
    } catch (e) {
      // A page's odd link must never break its clicks.
    }
  }, true);
})();
)JS";

// alert hands its text to the bridge and returns at once without awaiting. confirm returns the
// bridge's promise, which resolves with the parsed reply. text() turns undefined, or a value whose
// string conversion throws, into ''.
constexpr std::string_view kDialogScript = R"JS((function () {
  'use strict';
  var bridge = window.__HALVANE_BRIDGE__;
  if (!bridge || typeof bridge.invoke !== 'function') {
    return;
  }
  var invoke = bridge.invoke;

  function text(value) {
    if (value === undefined) {
      return '';
    }
    try {
      return String(value);
    } catch (e) {
      return '';
    }
  }

  window.alert = function (message) {
    invoke('plugin:dialog|message', { message: text(message) }).then(null, function () {});
  };
  window.confirm = function (message) {
    return invoke('plugin:dialog|confirm', { message: text(message) });
  };
})();
)JS";

}  // namespace

// Draws each of the 32 hex digits from std::random_device, 4 bits apiece; e.g. a draw of 10
// appends 'a'.
std::string generate_bridge_key() {
    std::random_device device;
    std::uniform_int_distribution<int> nibble(0, 15);
    constexpr std::string_view digits = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 32; ++i) {
        key.push_back(digits[static_cast<std::size_t>(nibble(device))]);
    }
    return key;
}

std::string bridge_script(std::string_view key) {
    // A JSON string literal is a JavaScript string literal; ASCII only, so nothing in the key can
    // end the literal or the script.
    const std::string literal = nlohmann::json(std::string(key))
                                    .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    std::string script;
    script.reserve(kBridgeHead.size() + literal.size() + kBridgeTail.size());
    // For key "ab12" the result reads `var key = "ab12";` followed by the tail, because
    // kBridgeTail begins with the semicolon.
    script.append(kBridgeHead).append(literal).append(kBridgeTail);
    return script;
}

std::string_view blank_link_script() {
    return kBlankLinkScript;
}

std::string_view dialog_script() {
    return kDialogScript;
}

// The bridge must come first, because the other two scripts return immediately when
// window.__HALVANE_BRIDGE__ is missing.
std::vector<std::string> page_scripts(std::string_view key) {
    return {bridge_script(key), std::string(kBlankLinkScript), std::string(kDialogScript)};
}

}  // namespace halvane::platform
