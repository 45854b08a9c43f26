#pragma once

// Which navigations the main window's page may make.

#include "platform/url/url.h"

namespace halvane {

enum class NavigationDecision {
    request_update_check,  // start an interactive update check; the page stays where it is
    allow,                 // the navigation goes on in the window
    open_in_browser,       // hand the address to the default browser; the page stays
};

// The first matching rule decides: the host "halvane-update" (any scheme) asks for an update
// check; http://localhost:8910 is the local server; addresses that are not http or https load in
// the window; every other web address belongs in the browser.
NavigationDecision decide_main_navigation(const platform::Url& address);

}  // namespace halvane
