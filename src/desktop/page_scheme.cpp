/*
 * Serves the page scheme from the App's serve_page hook. register_page_scheme installs
 * on_page_request and marks the scheme secure and CORS-enabled. Each request is answered at once
 * through finish, which turns a status, body and headers into a WebKit response.
 */
#include "desktop/page_scheme.hpp"

#include <libsoup/soup.h>

#include <string>

namespace brask::desktop {
namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
            const std::string& content_type, const std::string& policy) {
    // The body moves to the heap, where the GBytes owns it and frees it when its last reference
    // goes, so it is not copied.
    auto* owner = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(owner->data(), owner->size(),
                                               [](gpointer data) { delete static_cast<std::string*>(data); }, owner);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    // The stream holds the bytes and the response holds the stream, so these unrefs drop only the
    // local references.
    g_bytes_unref(bytes);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
        // fetch() sees the type only as a header.
        soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
    }
    // An empty policy sends no Content-Security-Policy header.
    if (!policy.empty()) soup_message_headers_replace(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* app = static_cast<App*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<PageResponse> page;
    // The answer is 404 unless the address is one of our pages, a path is given, the hook is set
    // and the hook returns a page.
    if (uri && is_page_address(uri) && path && app->config.serve_page) page = app->config.serve_page(path);
    if (!page) {
        finish(request, 404, "Not Found", "Not Found", "text/plain", "");
        return;
    }
    finish(request, 200, "OK", std::move(page->body), page->content_type, page->security_policy);
}

}  // namespace

void register_page_scheme(App& app) {
    std::string scheme(kPageScheme);
    // The App's address is the handler's data, so the App must outlive the context's use of the
    // scheme.
    webkit_web_context_register_uri_scheme(app.web_context, scheme.c_str(), on_page_request, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(app.web_context);
    // Pages of this scheme are treated as secure, and cross-origin requests to it are enabled.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace brask::desktop
