#pragma once

#include "platform/gtk/gtk_internal.h"

namespace halvane::platform::gtk {

// Decides a navigation action of `window`'s page with its navigation hook.
// Returns TRUE when the decision has been taken here.
gboolean decide_navigation(GtkWebWindow& window, WebKitNavigationPolicyDecision* decision);

}  // namespace halvane::platform::gtk
