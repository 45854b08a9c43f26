// Kept apart: Xlib's macros (Status, None, Bool) clash with the rest of the program.
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace halvane::platform::gtk {

guint32 x11_server_time(GdkWindow* window) {
    if (window == nullptr || !GDK_IS_X11_WINDOW(window)) {
        return 0;
    }
    return gdk_x11_get_server_time(window);
}

}  // namespace halvane::platform::gtk
