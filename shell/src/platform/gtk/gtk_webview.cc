/*
 * Ties each WebKit view to the shell. The app's pages load through a custom URI scheme answered
 * from the asset resolver, and navigation away from that origin is refused. Script messages from
 * an app page go to the dispatcher, whose commands are registered here, and their results travel
 * back as replies. IsAppUri is the shared test behind serving, navigation and messaging, so a
 * change to it affects all three. The remembered theme and file drags are also passed on to the
 * page here.
 */
#include <cstring>

#include "config/app_config.h"
#include "platform/gtk/gtk_shell.h"

namespace zorv::shell_platform::gtk {

namespace {

// Needs a non-null address. Other schemes, such as mailto: or file:, do not match and so are never
// handed to the desktop.
bool IsWebLink(const char* uri) {
  return g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://");
}

void OpenExternally(GtkShell* shell, const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    shell->log().Error(std::string("Failed to open link: ") + (error ? error->message : "unknown error"));
    g_clear_error(&error);
  }
}

// The page's background colour in each theme, shown until the page paints.
const char* BackgroundOf(const std::string& theme) { return theme == "dark" ? "#0b1120" : "#f8fafc"; }

void PaintBackground(WebKitWebView* view, const std::string& theme) {
  GdkRGBA color;
  if (gdk_rgba_parse(&color, BackgroundOf(theme))) webkit_web_view_set_background_color(view, &color);
}

}  // namespace

void GtkShell::ApplyRememberedTheme(ShellWindow* window) {
  // Before any theme is known the view keeps its default background and the page finds no
  // __zorvInitialTheme.
  if (!theme_) return;
  PaintBackground(window->view, *theme_);
  // The theme is one of two fixed words, never text from elsewhere.
  std::string script = "window.__zorvInitialTheme = \"" + *theme_ + "\";";
  // Injection at document start runs before the page's own scripts, so they can read the variable
  // at once; subframes do not get it.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(window->content_manager, user_script);
  webkit_user_script_unref(user_script);
}

void GtkShell::RememberTheme(const std::string& theme) {
  // An empty optional equals no string, so the first theme always gets past this test, while a
  // repeated one causes neither a store nor a repaint.
  if (theme_ == theme) return;
  // A failed store is only logged: the theme still applies to this run, and the caller is not
  // told.
  if (auto error = theme_memory_.Store(theme)) {
    log().Error("Failed to remember the theme: " + error->message());
  }
  theme_ = theme;
  for (auto& window : windows_) PaintBackground(window->view, theme);
}

bool GtkShell::IsAppUri(const char* uri) {
  if (uri == nullptr) return false;
  const std::string origin = config::kOrigin;
  size_t n = origin.size();
  return std::strncmp(uri, origin.c_str(), n) == 0 &&
         (uri[n] == '\0' || uri[n] == '/' || uri[n] == '?' || uri[n] == '#');
}

void GtkShell::SetUpWebContext() {
  // Nothing the page stores survives the process.
  context_ = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_, config::kScheme, OnSchemeRequest, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Secure, so the page may reach ws://127.0.0.1 and http://localhost.
  webkit_security_manager_register_uri_scheme_as_secure(security, config::kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config::kScheme);
}

void GtkShell::OnSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Must come before the path is cut out below, which relies on the address starting with the
  // origin.
  if (!IsAppUri(uri)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Keeps everything after the origin, including any query: "/a.js?v=1" reaches the resolver
  // whole, and the bare origin gives an empty path.
  std::string path(uri + std::strlen(config::kOrigin));
  auto served = shell->assets_.Serve(path);
  if (!served.ok()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().message().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes borrow this string's buffer instead of copying it, so the string has to live on the
  // heap until the last reference to the bytes goes, when the free function deletes it.
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  std::string type = served->content_type;
  // "text/html" becomes "text/html; charset=utf-8", while "image/png" is sent as it is.
  if (type.starts_with("text/") || type == "application/json") type += "; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops only the local references; the objects hold their own on whatever they still need.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean GtkShell::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  // Returning FALSE leaves the decision to WebKit's default handling; the cast below is valid only
  // for the navigation and new window types.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // A new window request fails this test even for an app address, so it is ignored below and links
  // cannot open extra views.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (IsAppUri(uri) || g_strcmp0(uri, "about:blank") == 0)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Leaving the app is refused; a user's click on a web link opens the
  // user's browser instead.
  if (uri != nullptr && IsWebLink(uri) && webkit_navigation_action_is_user_gesture(action)) {
    OpenExternally(shell, uri);
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The signal carries the ShellWindow, so the shell is fetched from the data attached to its GTK
// window.
gboolean GtkShell::OnScriptMessage(WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  auto* widget_shell = g_object_get_data(G_OBJECT(window->window), "zorv-shell");
  auto* shell = static_cast<GtkShell*>(widget_shell);
  JSCContext* context = jsc_value_get_context(value);
  // A command may reply long after this handler returns, so the context and the reply are kept
  // alive until then. `answer` releases both, which means it must run exactly once for each
  // message.
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  auto answer = [context, reply](base::Result<Json> result) {
    std::string text = ipc::ReplyText(result);
    JSCValue* string = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, string);
    g_object_unref(string);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  // Checked on every message, because the view's address can change during its life. The refusal
  // is sent as a reply so the page is not left waiting.
  if (shell == nullptr || !IsAppUri(webkit_web_view_get_uri(window->view))) {
    answer(base::Error("ipc is only available to the application page"));
    return TRUE;
  }
  // The conversion can return null, for instance for undefined; the dispatcher then receives empty
  // text.
  char* json = jsc_value_to_json(value, 0);
  std::string text = json ? json : "";
  g_free(json);
  // The label comes from the window that owns the view, not from the message, so a page cannot
  // name another window as the caller.
  shell->dispatcher_.Dispatch(ipc::Caller{window->label}, text, answer);
  return TRUE;
}

void GtkShell::ConnectDragAndDrop(ShellWindow* window) {
  GtkWidget* view = GTK_WIDGET(window->view);
  // The handlers receive the shell as their data, so the window is attached to the widget for them
  // to find.
  g_object_set_data(G_OBJECT(view), "zorv-window", window);
  g_signal_connect(view, "drag-motion",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext*, gint, gint, guint, gpointer data) -> gboolean {
                     auto* shell = static_cast<GtkShell*>(data);
                     auto* w = static_cast<ShellWindow*>(g_object_get_data(G_OBJECT(widget), "zorv-window"));
                     // GTK repeats drag-motion as the pointer moves; the flag reduces that to one
                     // hover event for each entry.
                     if (!w->drag_hovering) {
                       w->drag_hovering = true;
                       shell->Emit(w, "window://file-drop",
                                   Json{{"type", "hover"}, {"paths", Json::array()}, {"label", w->label}});
                     }
                     // FALSE lets the signal go on to WebKit's own drag handling.
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view, "drag-leave",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
                     auto* shell = static_cast<GtkShell*>(data);
                     auto* w = static_cast<ShellWindow*>(g_object_get_data(G_OBJECT(widget), "zorv-window"));
                     // GTK also emits drag-leave just before a drop, so the page can see hover,
                     // cancel and then drop.
                     if (!w->drag_hovering) return;
                     w->drag_hovering = false;
                     shell->Emit(w, "window://file-drop",
                                 Json{{"type", "cancel"}, {"paths", Json::array()}, {"label", w->label}});
                   }),
                   this);
  g_signal_connect(view, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext*, gint, gint, GtkSelectionData* selection,
                                  guint, guint, gpointer data) {
                     auto* shell = static_cast<GtkShell*>(data);
                     auto* w = static_cast<ShellWindow*>(g_object_get_data(G_OBJECT(widget), "zorv-window"));
                     gchar** uris = gtk_selection_data_get_uris(selection);
                     if (uris == nullptr) return;
                     Json paths = Json::array();
                     for (gchar** uri = uris; *uri != nullptr; ++uri) {
                       if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                         paths.push_back(path);
                         g_free(path);
                       }
                     }
                     g_strfreev(uris);
                     w->drag_hovering = false;
                     shell->Emit(w, "window://file-drop", Json{{"type", "drop"}, {"paths", paths}, {"label", w->label}});
                   }),
                   this);
}

void GtkShell::RegisterCommands() {
  dispatcher_.Register("get_server_settings", [this](const ipc::Caller&, const Json&, ipc::Reply reply) {
    // Parsed back from text so that the page receives a JSON object and not a string holding one.
    reply(Json::parse(backend::ToJsonText(services_.settings)));
  });
  dispatcher_.Register("set_theme", [this](const ipc::Caller&, const Json& args, ipc::Reply reply) {
    auto theme = args.find("theme");
    // The order matters: the string type is confirmed before get, which throws on any other type.
    // This check also upholds the two-word rule that ApplyRememberedTheme relies on when it builds
    // its script.
    if (theme == args.end() || !theme->is_string() || !shell_platform::ThemeMemory::IsTheme(theme->get<std::string>())) {
      return reply(base::Error("the theme must be light or dark"));
    }
    RememberTheme(theme->get<std::string>());
    reply(Json(nullptr));
  });
  RegisterWindowCommands(this, &dispatcher_);
  RegisterDialogCommands(this, &dispatcher_);
  RegisterSystemCommands(this, &dispatcher_);
  RegisterContextMenuCommand(this, &dispatcher_);
  RegisterUpdaterCommands(this, &dispatcher_);
}

}  // namespace zorv::shell_platform::gtk
