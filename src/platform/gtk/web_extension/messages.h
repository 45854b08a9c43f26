#pragma once

// Messages between the UI process and the navigation extension.
namespace halvane::platform::gtk {

// UI -> page: this window has no navigation rules; let every navigation through.
inline constexpr const char* kRulesOffMessage = "halvane.navigation-rules-off";
// Page -> UI: a main-frame navigation was refused; parameter: its address (string).
inline constexpr const char* kRefusedMessage = "halvane.navigation-refused";
// Where a refused navigation is sent instead, so its request never leaves the machine; the
// UI process then ignores the response, which leaves the current page as it was.
inline constexpr const char* kRefusedScheme = "halvane-refused";
inline constexpr const char* kRefusedAddress = "halvane-refused://localhost/";
// The folder beside the executable that holds the extension.
inline constexpr const char* kExtensionFolder = "webkit-extensions";

}  // namespace halvane::platform::gtk
