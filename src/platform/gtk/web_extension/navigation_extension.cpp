#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string_view>

#include "navigation.h"
#include "platform/gtk/web_extension/messages.h"
#include "platform/url/url.h"

namespace {

using halvane::NavigationDecision;
using namespace halvane::platform::gtk;

constexpr const char* kRulesOffKey = "halvane-navigation-rules-off";

bool same_text(const char* a, const char* b) {
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// A main-frame navigation's request carries the address the page has just begun to
// load (or, for a redirect, the address it was redirected from); a frame's does not.
// Scripts' own requests (fetch, XHR) ask for anything but a document; they never navigate.
bool asks_for_a_document(WebKitURIRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* accept =
        headers != nullptr ? soup_message_headers_get_one(headers, "Accept") : nullptr;
    return accept == nullptr || std::string_view(accept).starts_with("text/html");
}

bool is_main_frame_request(WebKitWebPage* page, WebKitURIRequest* request,
                           WebKitURIResponse* redirected) {
    if (!asks_for_a_document(request)) {
        return false;
    }
    const char* page_uri = webkit_web_page_get_uri(page);
    if (same_text(webkit_uri_request_get_uri(request), page_uri)) {
        return true;
    }
    return redirected != nullptr && same_text(webkit_uri_response_get_uri(redirected), page_uri);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected, gpointer) {
    if (g_object_get_data(G_OBJECT(page), kRulesOffKey) != nullptr ||
        !is_main_frame_request(page, request, redirected)) {
        return FALSE;
    }
    const std::string address = webkit_uri_request_get_uri(request);
    auto parsed = halvane::platform::parse_url(address);
    if (!parsed || halvane::decide_main_navigation(*parsed) == NavigationDecision::allow) {
        return FALSE;
    }
    // Refused: the request goes nowhere and the UI process carries out the rule's effect.
    webkit_uri_request_set_uri(request, kRefusedAddress);
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(kRefusedMessage, g_variant_new_string(address.c_str())),
        nullptr, nullptr, nullptr);
    return FALSE;
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::string_view(webkit_user_message_get_name(message)) == kRulesOffMessage) {
        g_object_set_data(G_OBJECT(page), kRulesOffKey, GINT_TO_POINTER(1));
        return TRUE;
    }
    return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(
    WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
