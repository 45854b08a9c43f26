#pragma once

// The scripts injected at document start into the top frame of every window's page.
//
// `window.__HALVANE_BRIDGE__.invoke(cmd, args)` returns a Promise. The bridge posts the JSON
// text {"cmd": ..., "args": ..., "key": ...} ("args" left out when undefined) to the script
// message handler "halvane", which must be registered with reply. The native side answers:
// - success: returns a string value holding the JSON text of the result, which the promise
//   resolves with after JSON.parse;
// - failure: returns an error message; the promise is rejected with that text as a plain string
//   (not an Error), so `catch (e) { e === "Command ... not allowed by ACL" }` holds;
// - dropped request (wrong key): no answer, or the automatic undefined reply; the promise then
//   stays pending.

#include <string>
#include <string_view>
#include <vector>

namespace halvane::platform {

inline constexpr std::string_view kBridgeHandlerName = "halvane";
inline constexpr std::string_view kBridgeGlobalName = "__HALVANE_BRIDGE__";

// A fresh random key for this process: 32 lower-case hex digits.
std::string generate_bridge_key();

// The bridge, with `key` built in: only requests carrying it are answered, which keeps frames
// that never received the bridge from posting commands on the page's behalf.
std::string bridge_script(std::string_view key);

// Clicks on `<a target="_blank">` web, mail and telephone links go to "plugin:shell|open"
// instead of opening a window. Needs the bridge.
std::string_view blank_link_script();

// window.alert calls "plugin:dialog|message" (not awaited); window.confirm returns the promise
// of "plugin:dialog|confirm". Needs the bridge.
std::string_view dialog_script();

// All three, in the order they must be injected.
std::vector<std::string> page_scripts(std::string_view key);

}  // namespace halvane::platform
