/*
 * Lets a window's navigation hook settle a navigation decision when the request address parses,
 * and leaves every other request to WebKit's default handling.
 */
#include "platform/gtk/navigation_policy.h"

#include "platform/url/url.h"

namespace halvane::platform::gtk {

gboolean decide_navigation(GtkWebWindow& window, WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (uri == nullptr) {
        return FALSE;
    }
    auto parsed = parse_url(uri);
    if (!parsed) {
        return FALSE;  // an address that does not parse is allowed without asking
    }
    // Requires the window's navigation hook to be set. A true verdict uses the navigation and a
    // false one ignores it; either way the decision counts as handled.
    if (window.settings().on_navigation(*parsed)) {
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    } else {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    }
    return TRUE;
}

}  // namespace halvane::platform::gtk
