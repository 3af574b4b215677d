#include "objects_gtk.hpp"
#include "page_scheme_gtk.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zelk::platform::gtk {

namespace {

constexpr char kHandlerName[] = "zelk";
// The message travels as a string argument: no part of it is ever read as script.
constexpr char kReceiveScript[] = "window.__zelk.receive(message);";

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // Links leave through the bridge's open_url, never as a second webview.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri == nullptr || !navigationAllowed(uri)) {
            g_message("zelk: refused to navigate to %s", uri != nullptr ? uri : "(none)");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

std::string validUtf8(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return text;
    }
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out(fixed);
    g_free(fixed);
    return out;
}

} // namespace

WebviewGtk::WebviewGtk(PlatformGtk& platform, WindowGtk& window, std::string url)
    : platform_(platform), window_(window), url_(std::move(url)) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Connected before registering, so no early message is missed.
    g_signal_connect(content, "script-message-received::zelk",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result,
                                    WebviewGtk* self) {
                         JSCValue* value = webkit_javascript_result_get_js_value(result);
                         gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value)
                                                                  : jsc_value_to_json(value, 0);
                         std::string message = text != nullptr ? text : "";
                         g_free(text);
                         self->onScriptMessage(std::move(message));
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler(content, kHandlerName);

    view_ =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", platform_.webContext(),
                                     "user-content-manager", content, nullptr));
    g_object_unref(content);  // the view holds it
    g_object_ref_sink(view_); // ours until detach, whatever the window does

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, WebviewGtk* self) {
                         self->onLoadChanged(event);
                     }),
                     this);
    g_signal_connect(
        view_, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, WebviewGtk* self) {
            // The page must keep running while its window lives: start it again.
            g_warning("zelk: the page of \"%s\" stopped; loading it again",
                      self->window_.label().c_str());
            self->loaded_ = false;
            webkit_web_view_reload(view);
        }),
        this);
}

WebviewGtk::~WebviewGtk() {
    detach();
}

void WebviewGtk::detach() {
    if (view_ == nullptr) {
        return;
    }
    g_signal_handlers_disconnect_by_data(view_, this);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    g_signal_handlers_disconnect_by_data(content, this);
    webkit_user_content_manager_unregister_script_message_handler(content, kHandlerName);
    g_object_unref(std::exchange(view_, nullptr));
    waiting_.clear();
    loaded_ = false;
}

Result<void> WebviewGtk::load(const std::string& url) {
    if (view_ == nullptr) {
        return Error{"cannot load \"" + url + "\": the window \"" + window_.label() +
                     "\" was closed"};
    }
    url_ = url;
    loaded_ = false;
    webkit_web_view_load_uri(view_, pageUri(url).c_str());
    return {};
}

Result<void> WebviewGtk::deliver(const std::string& message) {
    if (view_ == nullptr) {
        return Error{"cannot deliver to the page of \"" + window_.label() +
                     "\": the window was closed"};
    }
    if (!loaded_) {
        waiting_.push_back(message); // in order, once the page has its receiver
        return {};
    }
    send(message);
    return {};
}

void WebviewGtk::send(const std::string& message) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "message",
                                g_variant_new_string(validUtf8(message).c_str()));
    webkit_web_view_call_async_javascript_function(
        view_, kReceiveScript, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value != nullptr) {
                g_object_unref(value);
            }
            if (error != nullptr) {
                g_message("zelk: a message did not reach the page: %s", error->message);
                g_error_free(error);
            }
        },
        nullptr);
}

void WebviewGtk::onLoadChanged(int event) {
    if (event == WEBKIT_LOAD_STARTED) {
        loaded_ = false;
        ++generation_;
        return;
    }
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    loaded_ = true;
    while (!waiting_.empty() && view_ != nullptr && loaded_) {
        std::string message = std::move(waiting_.front());
        waiting_.pop_front();
        send(message);
    }
}

void WebviewGtk::onScriptMessage(std::string text) {
    if (!messageHandler_) {
        return;
    }
    auto answered = std::make_shared<bool>(false);
    messageHandler_(text, [this, answered, generation = generation_](std::string answer) {
        if (std::exchange(*answered, true) || generation != generation_) {
            return; // at most once, and never to a page loaded since
        }
        (void)deliver(answer);
    });
}

void WebviewGtk::setMessageHandler(MessageHandler handler) {
    messageHandler_ = std::move(handler);
}

void WebviewGtk::setDownloadHandler(DownloadHandler handler) {
    downloadHandler_ = std::move(handler);
}

void WebviewGtk::decideDownload(WebKitDownload* download, const std::string& suggestedName) {
    // The download waits until a destination is set or it is cancelled (WebKitGTK 2.40 and
    // later), so the answer may come later; it holds the download until then.
    g_object_ref(download);
    DownloadAnswer answer = [download, suggestedName, label = window_.label()](
                                std::optional<std::filesystem::path> destination) {
        if (destination) {
            webkit_download_set_allow_overwrite(download, FALSE);
            webkit_download_set_destination(download, destination->c_str());
        } else {
            g_message("zelk: refused the download \"%s\" of \"%s\"", suggestedName.c_str(),
                      label.c_str());
            webkit_download_cancel(download);
        }
        g_object_unref(download);
    };
    if (!downloadHandler_) {
        answer(std::nullopt);
        return;
    }
    downloadHandler_(suggestedName, std::move(answer));
}

} // namespace zelk::platform::gtk
