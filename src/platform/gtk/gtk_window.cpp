/*
 * Implements GtkWebWindow: building the toplevel window and its web view, the setters and queries
 * of Window, and the web view's signal handlers. Setters go through on_ui, which queues work on
 * the UI thread and skips it once the window is destroyed. Several handlers work together to keep
 * a refused navigation invisible. The web process reports the refusal by user message, which sets
 * refused_during_load_ and runs the navigation hook, and the failed load or response that follows
 * is swallowed so the current page stays. Bridge calls from page scripts are tagged with the last
 * committed address and answered through the app.
 */
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/web_extension/messages.h"
#include "platform/url/url.h"

namespace halvane::platform::gtk {
namespace {

std::string start_address(const WindowSettings& settings) {
    if (const auto* page = std::get_if<AppPage>(&settings.content)) {
        std::string root = std::string(kAssetScheme) + "://" + kAssetHost + "/";
        // The start page opens at the root of the asset origin; other pages are joined to it.
        if (page->path == "index.html") {
            return root;
        }
        std::string_view path = page->path;
        while (!path.empty() && path.front() == '/') {
            path.remove_prefix(1);
        }
        return root + std::string(path);
    }
    return std::get<ExternalAddress>(settings.content).url;
}

// Sets the window icon from tightly packed 8-bit RGBA rows, so the row stride is width * 4, for
// example 512 bytes for a 128-pixel-wide icon. An empty buffer or a zero width or height sets
// nothing.
void set_icon(GtkWindow* window, const WindowIcon& icon) {
    if (icon.rgba.empty() || icon.width == 0 || icon.height == 0) {
        return;
    }
    // g_bytes_new_static borrows the bytes rather than copying them, so icon.rgba must outlive the
    // pixbuf the window keeps.
    GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    gtk_window_set_icon(window, pixbuf);
    // gtk_window_set_icon takes its own reference to the pixbuf, so both local references can be
    // dropped here.
    g_object_unref(pixbuf);
    g_bytes_unref(bytes);
}

// A refused navigation must end in the process of the page it leaves: a cross-site
// navigation that moved to a new web process would leave the old page blank.
WebKitSettings* make_web_settings() {
    WebKitSettings* settings = webkit_settings_new();
    WebKitFeatureList* features = webkit_settings_get_all_features();
    // Finds the feature by its identifier. If this WebKit lists no such feature, the settings keep
    // their defaults.
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(feature)) ==
            "ProcessSwapOnCrossSiteNavigation") {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
    webkit_feature_list_unref(features);
    return settings;
}

// True only for the main resource of the main frame, and only when its request address begins with
// kRefusedAddress. Subresources and subframes never count.
bool is_refused_navigation(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
        return false;
    }
    const char* uri =
        webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
    return uri != nullptr && std::string_view(uri).starts_with(kRefusedAddress);
}

}  // namespace

GtkWebWindow::GtkWebWindow(GtkApp& app, WindowSettings settings)
    : app_(app), settings_(std::move(settings)) {}

GtkWebWindow::~GtkWebWindow() = default;

Status GtkWebWindow::on_ui(std::function<void()> work) {
    // Checked before queuing so the caller gets an error at once. The queued lambda checks again
    // because the window can be destroyed while the work waits.
    if (destroyed_) {
        return fail("the window `" + settings_.label + "` no longer exists");
    }
    // The shared self keeps the object alive until the work runs, which keeps the this pointers
    // captured by the setters valid.
    return app_.run_on_ui_thread([self = shared_from_this(), work = std::move(work)] {
        if (!self->destroyed_) {
            work();
        }
    });
}

Status GtkWebWindow::set_title(std::string title) {
    return on_ui([this, title = std::move(title)] {
        gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    });
}

Status GtkWebWindow::unminimize() {
    return on_ui([this] { gtk_window_deiconify(GTK_WINDOW(window_)); });
}

Status GtkWebWindow::show() {
    return on_ui([this] { gtk_widget_show(window_); });
}

Status GtkWebWindow::set_focus() {
    return on_ui([this] {
        // Outside an input event GTK has no event time and returns GDK_CURRENT_TIME, so the X
        // server's time is used instead. On other displays x11_server_time returns 0.
        guint32 timestamp = gtk_get_current_event_time();
        if (timestamp == GDK_CURRENT_TIME) {
            timestamp = x11_server_time(gtk_widget_get_window(window_));
        }
        gtk_window_present_with_time(GTK_WINDOW(window_), timestamp);
    });
}

Status GtkWebWindow::close() {
    return on_ui([this] { gtk_window_close(GTK_WINDOW(window_)); });
}

std::string GtkWebWindow::title() const {
    // Reads the widget directly rather than through on_ui, and returns an empty title once the
    // window is destroyed.
    if (destroyed_) {
        return {};
    }
    const char* text = gtk_window_get_title(GTK_WINDOW(window_));
    return text != nullptr ? text : "";
}

std::optional<bool> GtkWebWindow::state_flag(std::string_view which) const {
    if (destroyed_) {
        return std::nullopt;
    }
    GtkWindow* window = GTK_WINDOW(window_);
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    // Before the widget has a GdkWindow the state is empty, so the flags taken from it read false.
    const GdkWindowState state =
        gdk_window != nullptr ? gdk_window_get_state(gdk_window) : GdkWindowState{};
    if (which == "is_minimized")
        return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (which == "is_maximized")
        return gtk_window_is_maximized(window) != FALSE;
    if (which == "is_fullscreen")
        return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    if (which == "is_visible")
        return gtk_widget_get_visible(window_) != FALSE;
    if (which == "is_focused")
        return gtk_window_is_active(window) != FALSE;
    if (which == "is_decorated")
        return gtk_window_get_decorated(window) != FALSE;
    if (which == "is_resizable")
        return gtk_window_get_resizable(window) != FALSE;
    // Maximizable follows resizable, minimizable and closable are always true, and an unknown flag
    // name gives nullopt.
    if (which == "is_maximizable")
        return gtk_window_get_resizable(window) != FALSE;
    if (which == "is_minimizable" || which == "is_closable")
        return true;
    if (which == "is_enabled")
        return gtk_widget_get_sensitive(window_) != FALSE;
    if (which == "is_always_on_top")
        return (state & GDK_WINDOW_STATE_ABOVE) != 0;
    return std::nullopt;
}

void GtkWebWindow::mark_destroyed() {
    destroyed_ = true;
}

Status GtkWebWindow::realize(WebKitWebContext* context) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // App-wide page scripts come first, then this window's own scripts. All of them run at
    // document start, in the top frame only.
    std::vector<std::string> scripts = app_.config().page_scripts;
    scripts.insert(scripts.end(), settings_.document_start_scripts.begin(),
                   settings_.document_start_scripts.end());
    for (const std::string& source : scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", content, "settings",
                                         make_web_settings(), nullptr));
    // The web view holds its own reference to the content manager, so content stays valid for the
    // handler registration below.
    g_object_unref(content);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, kBridgeHandlerName, nullptr);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, settings_.title.c_str());
    const int width = static_cast<int>(settings_.width);
    const int height = static_cast<int>(settings_.height);
    gtk_window_set_default_size(window, width, height);
    if (!settings_.resizable) {
        // A fixed window takes its content's request as its size.
        gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
    }
    gtk_window_set_resizable(window, settings_.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(window, settings_.decorations ? TRUE : FALSE);
    // Only a minimum size is hinted, taken as width then height.
    if (settings_.min_size) {
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(settings_.min_size->first);
        hints.min_height = static_cast<int>(settings_.min_size->second);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (settings_.centered) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    set_icon(window, app_.config().default_icon);
    // Unsetting the view as a drag destination turns off file drops onto the page.
    if (!settings_.file_drop) {
        gtk_drag_dest_unset(GTK_WIDGET(view_));
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // The signals are connected before the first load, so that load's events reach the handlers.
    connect_web_view_signals();

    // Sent before the start address loads, and only when the window has no navigation hook.
    if (!settings_.on_navigation) {
        webkit_web_view_send_message_to_page(
            view_, webkit_user_message_new(kRulesOffMessage, nullptr), nullptr, nullptr, nullptr);
    }
    webkit_web_view_load_uri(view_, start_address(settings_).c_str());
    gtk_widget_show_all(window_);
    return {};
}

void GtkWebWindow::connect_web_view_signals() {
    // The registry owns the window; the signals see it through a raw pointer
    // that stays valid until "destroy", after which they are disconnected.
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* self = static_cast<GtkWebWindow*>(data);
                         // Flagged first so that queued on_ui work and the queries stop touching
                         // widgets that are going away.
                         self->mark_destroyed();
                         // Holds a reference so the object outlives window_destroyed, which
                         // removes it from the registry, until this handler returns.
                         auto keep = self->shared_from_this();
                         self->app_.window_destroyed(self->settings_.label);
                     }),
                     this);

    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                         auto* self = static_cast<GtkWebWindow*>(data);
                         // A new load clears any refusal left from the previous load. The
                         // committed address becomes the page_url of later bridge requests.
                         if (event == WEBKIT_LOAD_STARTED) {
                             self->refused_during_load_ = false;
                         } else if (event == WEBKIT_LOAD_COMMITTED) {
                             const char* uri = webkit_web_view_get_uri(view);
                             self->committed_uri_ = uri ? uri : "";
                         }
                     }),
                     this);

    // A refused navigation fails its load; the browser's error page must not replace the
    // page that stays (a refused redirect fails with an error of its own).
    g_signal_connect(view_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char* failing_uri,
                                    GError*, gpointer data) -> gboolean {
                         auto* self = static_cast<GtkWebWindow*>(data);
                         // Counts as refused if the web process reported a refusal during this
                         // load, or if the failing address itself is the refused address.
                         // Returning TRUE marks the failure as handled.
                         const bool refused =
                             self->refused_during_load_ ||
                             (failing_uri != nullptr &&
                              std::string_view(failing_uri).starts_with(kRefusedAddress));
                         self->refused_during_load_ = false;
                         return refused ? TRUE : FALSE;
                     }),
                     this);

    g_signal_connect(view_, "notify::title", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                         auto* self = static_cast<GtkWebWindow*>(data);
                         // The hook gets the window and the new title, empty when WebKit has none.
                         // Nothing is reported after destruction.
                         if (!self->settings_.on_title_changed || self->destroyed_) {
                             return;
                         }
                         const char* title = webkit_web_view_get_title(self->view_);
                         self->settings_.on_title_changed(*self, title != nullptr ? title : "");
                     }),
                     this);

    g_signal_connect(
        view_, "create",
        G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
            return nullptr;  // a page's request for a new window opens nothing
        }),
        nullptr);

    g_signal_connect(view_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) -> gboolean {
                         // Any decision not handled below returns FALSE and is left to WebKit's
                         // default handling.
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                             webkit_policy_decision_ignore(decision);  // handled: opens nothing
                             return TRUE;
                         }
                         if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE &&
                             is_refused_navigation(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
                             // Ignoring the response keeps the current page alive and unchanged.
                             webkit_policy_decision_ignore(decision);
                             return TRUE;
                         }
                         return FALSE;
                     }),
                     nullptr);

    // Main-frame navigations are decided in the web process (the navigation extension),
    // which reports the refused ones here for the hook to carry out their effect.
    g_signal_connect(
        view_, "user-message-received",
        G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer data) -> gboolean {
            // Other user messages return FALSE and are left unclaimed.
            if (std::string_view(webkit_user_message_get_name(message)) != kRefusedMessage) {
                return FALSE;
            }
            auto* self = static_cast<GtkWebWindow*>(data);
            // Set even without a hook or a parsable address, so the failed load that follows still
            // keeps the current page.
            self->refused_during_load_ = true;
            GVariant* parameters = webkit_user_message_get_parameters(message);
            if (self->settings_.on_navigation && parameters != nullptr &&
                g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
                // The hook's verdict is discarded because the web process has already refused the
                // navigation; only the hook's effects matter here.
                if (auto address = parse_url(g_variant_get_string(parameters, nullptr))) {
                    (void)self->settings_.on_navigation(*address);
                }
            }
            return TRUE;
        }),
        this);

    auto* content = webkit_web_view_get_user_content_manager(view_);
    g_signal_connect(content, "script-message-with-reply-received::halvane",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                         auto* self = static_cast<GtkWebWindow*>(data);
                         BridgeRequest request;
                         // Both labels are the window label, since each window holds exactly one
                         // web view.
                         request.window_label = self->settings_.label;
                         request.webview_label = self->settings_.label;
                         // The committed document's address: a provisional load elsewhere must not
                         // lend its origin to the page that is still shown.
                         request.page_url = self->committed_uri_;
                         // A message that is not a JavaScript string is passed on as empty text.
                         char* text =
                             jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
                         request.message_json = text != nullptr ? text : "";
                         g_free(text);
                         // The answer has three outcomes. An empty answer drops the call, an error
                         // rejects it with its message, and a value is returned to the page as a
                         // string.
                         BridgeReply answer = self->app_.handle_bridge_request(request);
                         if (!answer) {
                             return TRUE;  // dropped: the reply is released unanswered
                         }
                         if (!*answer) {
                             webkit_script_message_reply_return_error_message(
                                 reply, answer->error().message.c_str());
                             return TRUE;
                         }
                         // The string is created in the JavaScript context of the incoming value
                         // and released once the reply has been given it.
                         JSCValue* result =
                             jsc_value_new_string(jsc_value_get_context(value), (*answer)->c_str());
                         webkit_script_message_reply_return_value(reply, result);
                         g_object_unref(result);
                         return TRUE;
                     }),
                     this);
}

}  // namespace halvane::platform::gtk
