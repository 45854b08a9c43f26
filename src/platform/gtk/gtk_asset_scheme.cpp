/*
 * Serves the private asset scheme for every web view of the context. The handler reads the request
 * path and the page origin on the UI thread. It then posts serve_asset to a task-pool worker,
 * whose answer is boxed and handed back to the default main context to finish the request. The
 * request keeps an extra reference across that hop, released once it is finished. The scheme is
 * also registered as secure and CORS-enabled.
 */
#include <libsoup/soup.h>

#include <asio/post.hpp>

#include "platform/gtk/gtk_internal.h"
#include "platform/task_runtime.h"
#include "platform/url/url.h"

namespace halvane::platform::gtk {
namespace {

struct PendingAnswer {
    // Holds the reference taken in the scheme handler; finish_request releases it.
    WebKitURISchemeRequest* request;
    AssetAnswer answer;
};

// Runs on the main context and takes ownership of the box. It builds the response from the body,
// status, content type and headers, finishes the request, then drops its own references and the
// request's.
gboolean finish_request(gpointer data) {
    std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer*>(data));
    AssetAnswer& answer = pending->answer;
    // g_bytes_new copies the body, so the box may be freed afterwards.
    GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(pending->request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
    g_object_unref(pending->request);
    return G_SOURCE_REMOVE;
}

// Yields "null" when there is no web view, no URI, or a URI that does not parse.
std::string page_origin_of(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* uri = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    if (uri == nullptr) {
        return "null";
    }
    auto parsed = parse_url(uri);
    return parsed ? parsed->origin() : "null";
}

// Path, query and fragment of the request: what follows the origin.
std::string request_path_of(WebKitURISchemeRequest* request) {
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const std::string origin = std::string(kAssetScheme) + "://" + kAssetHost;
    if (uri.starts_with(origin)) {
        uri.remove_prefix(origin.size());
    }
    return uri.empty() ? std::string("/") : std::string(uri);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, GtkApp& app) {
    webkit_web_context_register_uri_scheme(
        context, kAssetScheme,
        +[](WebKitURISchemeRequest* request, gpointer data) {
            auto* owner = static_cast<GtkApp*>(data);
            // Copied, so the worker holds its own callable.
            auto serve = owner->config().serve_asset;
            if (!serve) {
                // Without a server, every request fails at once as not found.
                GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no assets");
                webkit_uri_scheme_request_finish_error(request, error);
                g_error_free(error);
                return;
            }
            // Keeps the request alive until finish_request runs on the main context.
            g_object_ref(request);
            // Both values are read here, on the UI thread, because they come from WebKit objects.
            auto path = request_path_of(request);
            auto origin = page_origin_of(request);
            // Decoding happens on a worker; the answer is finished on the UI thread.
            asio::post(task_pool(),
                       [request, serve, path = std::move(path), origin = std::move(origin)] {
                           // serve_asset is thereby called off the UI thread, and its answer
                           // travels back to the UI thread in the box.
                           auto* pending = new PendingAnswer{request, serve(path, origin)};
                           g_main_context_invoke(nullptr, finish_request, pending);
                       });
        },
        &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marks the scheme as secure and CORS-enabled with WebKit's security manager.
    webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

}  // namespace halvane::platform::gtk
