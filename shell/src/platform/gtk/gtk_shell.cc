/*
 * Runs the GTK main loop around a set of WebKit windows, from start-up to the exit outcome.
 * RunShell initialises GTK and calls Run, which opens the main window and blocks in gtk_main until
 * EndLoop. Windows live in windows_; menu handlers and delayed callbacks find them again by label,
 * since a window may be gone by then. Closing a window or quitting first goes through
 * FlushPagesThen, so that pages can send pending changes. The flags closing, exiting_ and ending_
 * keep a window's close, the quit and the end of the loop from being started twice.
 */
#include "platform/gtk/gtk_shell.h"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>

#include "assets/asset_table.h"
#include "config/app_config.h"

namespace zorv::shell_platform::gtk {

namespace {

// What a menu handler needs to find its window again. It holds the label and not a ShellWindow
// pointer, so a handler gets null from FindWindow once the window is gone.
struct MenuTarget {
  GtkShell* shell;
  std::string label;
};

GtkWidget* AddItem(GtkWidget* menu, const char* text) {
  GtkWidget* item = gtk_menu_item_new_with_label(text);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void AddSeparator(GtkWidget* menu) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

// Returns the inner menu, not its entry in the bar, so that callers can append items to it
// directly.
GtkWidget* AddSubmenu(GtkWidget* bar, const char* title) {
  GtkWidget* top = gtk_menu_item_new_with_label(title);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

// The unary plus turns the lambda into a plain function pointer, which works only without
// captures. Handlers therefore get their state through target.
template <typename F>
void OnActivate(GtkWidget* item, MenuTarget* target, F callback) {
  g_signal_connect(item, "activate", G_CALLBACK(+callback), target);
}

// Windows not already on their way out.
size_t StayingWindows(const std::vector<std::unique_ptr<ShellWindow>>& windows) {
  // A closing window stays in the list while its page is being flushed. With two windows of which
  // one is closing this gives 1, so closing the other one counts as closing the last.
  return std::count_if(windows.begin(), windows.end(), [](const auto& w) { return !w->closing; });
}

void RunEditingCommand(GtkShell* shell, const std::string& label, const char* command) {
  if (ShellWindow* window = shell->FindWindow(label)) {
    webkit_web_view_execute_editing_command(window->view, command);
  }
}

}  // namespace

// Only draws the shortcut beside the label and binds no key. The item's child must be a
// GtkAccelLabel, as it is for items made with a label; a separator has none.
void ShowAccelerator(GtkWidget* item, guint key, GdkModifierType mods) {
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
}

// Members are initialised in the order of their declaration, so theme_memory_ has to stay declared
// before theme_, which is loaded from it.
GtkShell::GtkShell(ShellServices& services)
    : services_(services),
      assets_(assets::EmbeddedAssets()),
      theme_memory_(std::filesystem::path(services.settings.app_config_dir) / "shell-theme"),
      theme_(theme_memory_.Load()) {
  // The update client gets a bare pointer to the transport, so the transport must be created first
  // and outlive the client.
  transport_ = NewSoupTransport();
  update_client_ = std::make_unique<updater::UpdateClient>(
      updater::UpdaterConfig{config::kUpdateEndpoint, config::kUpdatePublicKey,
                             config::kUpdateTarget, config::kUpdateArch, config::kVersion},
      transport_.get());
}

// The flush timers and the page sink hold bare pointers into this object, so both are cut off
// before it goes. Run clears the sink itself after the loop, but not when the main window fails to
// open.
GtkShell::~GtkShell() {
  for (auto& flush : page_flushes_) {
    if (flush->timer != 0) g_source_remove(flush->timer);
  }
  services_.log->SetPageSink(nullptr);
  if (context_ != nullptr) g_object_unref(context_);
}

// The order matters: CreateWindow hands context_ to its view, so the web context comes first, and
// the commands are registered before a page can call them. If the main window fails, this returns
// without entering the loop.
ShellOutcome GtkShell::Run() {
  if (icons_.empty()) services_.log->Error("Failed to load the application icon");
  icons_.SetAsDefault();
  SetUpWebContext();
  RegisterCommands();

  // The page sink hands lines to the main loop; log calls come from any thread.
  services_.log->SetPageSink([this](const std::string& line, shell_log::Level level) {
    struct PageLine {
      GtkShell* shell;
      Json payload;
    };
    // The text is copied into the payload on the logging thread, and the windows are touched only
    // later, in the main loop. The destroy callback frees the item even if its source is removed
    // before it runs.
    auto* item = new PageLine{this, Json{{"message", line}, {"level", shell_log::LevelName(level)}}};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* line = static_cast<PageLine*>(data);
          line->shell->EmitToAll("log://log", line->payload);
          return G_SOURCE_REMOVE;
        },
        item, [](gpointer data) { delete static_cast<PageLine*>(data); });
  });

  WindowSpec main_spec{config::kMainWindowLabel, std::string("/") + config::kMainWindowUrl,
                       config::kMainWindowTitle, config::kWindowWidth, config::kWindowHeight};
  auto main_window = CreateWindow(main_spec);
  if (!main_window.ok()) {
    services_.log->Error("Failed to build the application: " + main_window.error().message());
    return ShellOutcome{1, false, false};
  }

  // GLib runs these callbacks from the main loop and not inside the real signal handler, so they
  // may use GTK and allocate memory.
  guint sigterm = g_unix_signal_add(SIGTERM, OnUnixSignal, this);
  guint sigint = g_unix_signal_add(SIGINT, OnUnixSignal, this);
  guint sighup = g_unix_signal_add(SIGHUP, OnUnixSignal, this);
  if (services_.automation) StartAutomation();
  CheckForUpdatesAtStart();

  // Set before the loop because ExitNow may clear it while the loop runs. Ways out that go
  // straight to EndLoop, such as a signal or the last window being destroyed, leave it true.
  outcome_.needs_exit_cleanup = true;
  gtk_main();

  g_source_remove(sigterm);
  g_source_remove(sigint);
  g_source_remove(sighup);
  // From here on no loop picks up the idle callbacks, and a line queued now would keep a pointer
  // to this shell.
  services_.log->SetPageSink(nullptr);
  HideWindows();
  return outcome_;
}

// The windows go at once, while the backend may still take its grace
// period to stop.
void GtkShell::HideWindows() {
  for (auto& window : windows_) {
    if (window->window != nullptr) gtk_widget_hide(window->window);
  }
  // The main loop has ended and no longer sends buffered requests, so without the flush the
  // windows could stay on screen during the clean-up.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

// The first signal lets the pages send their pending changes; another one
// ends at once.
gboolean GtkShell::OnUnixSignal(gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  // Exit sets the same flag, so a signal that arrives while a quit is waiting for its pages also
  // ends the loop at once.
  if (shell->exiting_) {
    shell->EndLoop();
  } else {
    // Set before the flush, which calls its callback right away when there is no page to wait for.
    // It also turns later calls of Exit into no-ops.
    shell->exiting_ = true;
    shell->FlushPagesThen(shell->OpenWindows(), [shell] { shell->EndLoop(); });
  }
  // Keeps the source installed: the second signal needs it, and Run removes it by its id.
  return G_SOURCE_CONTINUE;
}

// Includes windows that are already closing. The pointers are good only until a window is
// destroyed, so use them at once.
std::vector<ShellWindow*> GtkShell::OpenWindows() {
  std::vector<ShellWindow*> open;
  for (auto& window : windows_) open.push_back(window.get());
  return open;
}

ShellWindow* GtkShell::FindWindow(const std::string& label) {
  for (auto& window : windows_) {
    if (window->label == label) return window.get();
  }
  return nullptr;
}

// Both checks come before the first widget is made, so an error leaves nothing to undo. The signal
// handlers get the bare ShellWindow address, which stays valid when the unique_ptr moves into
// windows_ at the end.
base::Result<ShellWindow*> GtkShell::CreateWindow(const WindowSpec& spec) {
  if (FindWindow(spec.label) != nullptr) {
    return base::Error("a window with label " + spec.label + " already exists");
  }
  // The path is joined straight onto kOrigin below, so without the slash its text would run into
  // the origin.
  if (spec.path.empty() || spec.path[0] != '/') {
    return base::Error("a window address must be a path starting with /");
  }
  auto window = std::make_unique<ShellWindow>();
  window->label = spec.label;
  window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window->window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window->window), spec.width > 0 ? spec.width : config::kWindowWidth,
                              spec.height > 0 ? spec.height : config::kWindowHeight);
  GdkGeometry geometry{};
  geometry.min_width = config::kWindowMinWidth;
  geometry.min_height = config::kWindowMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_role(GTK_WINDOW(window->window), spec.label.c_str());

  window->content_manager = webkit_user_content_manager_new();
  // Injected at document start, the bridge is there before the page's own scripts run. Frames
  // inside the page do not get it.
  WebKitUserScript* bridge = webkit_user_script_new(
      ipc::BridgeScript(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(window->content_manager, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(window->content_manager,
                                                                          "zorv", nullptr);
  // The handler's data is the ShellWindow itself, so OnWindowDestroyed has to disconnect it before
  // freeing the window.
  g_signal_connect(window->content_manager, "script-message-with-reply-received::zorv",
                   G_CALLBACK(OnScriptMessage), window.get());

  // These properties can be set only during construction, hence g_object_new. The view takes its
  // own reference to the content manager; ours is dropped in OnWindowDestroyed.
  window->view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
      window->content_manager, "is-controlled-by-automation", FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(window->view);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(window->view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) -> gboolean {
                     static_cast<GtkShell*>(data)->log().Error(std::string("Failed to load ") + uri + ": " +
                                                               (error ? error->message : "unknown error"));
                     // FALSE lets WebKit go on with its default handling of the failure; this
                     // handler only logs it.
                     return FALSE;
                   }),
                   this);
  ConnectDragAndDrop(window.get());
  ApplyRememberedTheme(window.get());

  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window->window), accel);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  BuildMenuBar(window.get(), box, accel);
  // The window holds its own reference to the group since gtk_window_add_accel_group, so ours can
  // go.
  g_object_unref(accel);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(window->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window->window), box);

  g_signal_connect(window->window, "delete-event", G_CALLBACK(OnDeleteEvent), this);
  g_signal_connect(window->window, "destroy", G_CALLBACK(OnDestroy), this);
  // OnDeleteEvent and OnDestroy get the shell as their signal data and read the ShellWindow from
  // here.
  g_object_set_data(G_OBJECT(window->window), "zorv-window", window.get());
  g_object_set_data(G_OBJECT(window->window), "zorv-shell", this);

  std::string uri = std::string(config::kOrigin) + spec.path;
  // Loading starts after the bridge and the signal handlers are in place, so the first page
  // already has them.
  webkit_web_view_load_uri(window->view, uri.c_str());
  gtk_widget_show_all(window->window);
  gtk_widget_grab_focus(GTK_WIDGET(window->view));
  ShellWindow* raw = window.get();
  windows_.push_back(std::move(window));
  return raw;
}

// The items share one MenuTarget, owned by the box. The box also contains the bar, so the target
// lives as long as the items that point to it.
void GtkShell::BuildMenuBar(ShellWindow* window, GtkWidget* box, GtkAccelGroup* accel) {
  auto* target = new MenuTarget{this, window->label};
  g_object_set_data_full(G_OBJECT(box), "zorv-menu-target", target,
                         [](gpointer data) { delete static_cast<MenuTarget*>(data); });
  GtkWidget* bar = gtk_menu_bar_new();

  GtkWidget* app_menu = AddSubmenu(bar, config::kProductName);
  OnActivate(AddItem(app_menu, "About Zorv"), target, [](GtkMenuItem*, gpointer data) {
    auto* t = static_cast<MenuTarget*>(data);
    ShellWindow* w = t->shell->FindWindow(t->label);
    gtk_show_about_dialog(w ? GTK_WINDOW(w->window) : nullptr, "program-name", config::kProductName,
                          "version", config::kVersion, "comments", config::kDescription, "logo",
                          t->shell->icons().OfSize(128), nullptr);
  });
  AddSeparator(app_menu);
  GtkWidget* hide = AddItem(app_menu, "Hide");
  OnActivate(hide, target, [](GtkMenuItem*, gpointer data) {
    auto* t = static_cast<MenuTarget*>(data);
    if (ShellWindow* w = t->shell->FindWindow(t->label)) gtk_window_iconify(GTK_WINDOW(w->window));
  });
  AddSeparator(app_menu);
  GtkWidget* app_quit = AddItem(app_menu, "Quit Zorv");
  // Shown but not bound: the Quit item in the File menu below carries the real Ctrl+Q accelerator.
  ShowAccelerator(app_quit, GDK_KEY_q, GDK_CONTROL_MASK);
  g_signal_connect(app_quit, "activate", G_CALLBACK(OnMenuQuit), target);

  GtkWidget* file_menu = AddSubmenu(bar, "File");
  GtkWidget* new_window = AddItem(file_menu, "New Window");
  // Unlike ShowAccelerator this binds the key in the window's accelerator group, and
  // GTK_ACCEL_VISIBLE shows it in the menu as well.
  gtk_widget_add_accelerator(new_window, "activate", accel, GDK_KEY_n,
                             GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), GTK_ACCEL_VISIBLE);
  g_signal_connect(new_window, "activate", G_CALLBACK(OnMenuNewWindow), target);
  GtkWidget* close_window = AddItem(file_menu, "Close Window");
  gtk_widget_add_accelerator(close_window, "activate", accel, GDK_KEY_w,
                             GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), GTK_ACCEL_VISIBLE);
  g_signal_connect(close_window, "activate", G_CALLBACK(OnMenuCloseWindow), target);
  GtkWidget* quit = AddItem(file_menu, "Quit Zorv");
  gtk_widget_add_accelerator(quit, "activate", accel, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
  g_signal_connect(quit, "activate", G_CALLBACK(OnMenuQuit), target);

  // Edit items act on the page but do not bind their keys: the page's own
  // Copy/Paste/Select All must keep working in its fields.
  GtkWidget* edit_menu = AddSubmenu(bar, "Edit");
  struct EditItem {
    const char* text;
    guint key;
    GdkModifierType mods;
    const char* command;
  };
  // The entry with a null text stands for a separator.
  static const EditItem kEditItems[] = {
      {"Undo", GDK_KEY_z, GDK_CONTROL_MASK, WEBKIT_EDITING_COMMAND_UNDO},
      {"Redo", GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK), WEBKIT_EDITING_COMMAND_REDO},
      {nullptr, 0, GdkModifierType(0), nullptr},
      {"Cut", GDK_KEY_x, GDK_CONTROL_MASK, WEBKIT_EDITING_COMMAND_CUT},
      {"Copy", GDK_KEY_c, GDK_CONTROL_MASK, WEBKIT_EDITING_COMMAND_COPY},
      {"Paste", GDK_KEY_v, GDK_CONTROL_MASK, WEBKIT_EDITING_COMMAND_PASTE},
      {"Select All", GDK_KEY_a, GDK_CONTROL_MASK, WEBKIT_EDITING_COMMAND_SELECT_ALL},
  };
  for (const auto& edit : kEditItems) {
    if (edit.text == nullptr) {
      AddSeparator(edit_menu);
      continue;
    }
    GtkWidget* item = AddItem(edit_menu, edit.text);
    ShowAccelerator(item, edit.key, edit.mods);
    // The handler's data slot already holds the target, so the command name rides on the item. It
    // is a string literal and needs no destroy callback.
    g_object_set_data(G_OBJECT(item), "zorv-command", const_cast<char*>(edit.command));
    OnActivate(item, target, [](GtkMenuItem* item, gpointer data) {
      auto* t = static_cast<MenuTarget*>(data);
      RunEditingCommand(t->shell, t->label,
                        static_cast<const char*>(g_object_get_data(G_OBJECT(item), "zorv-command")));
    });
  }

  GtkWidget* window_menu = AddSubmenu(bar, "Window");
  OnActivate(AddItem(window_menu, "Minimize"), target, [](GtkMenuItem*, gpointer data) {
    auto* t = static_cast<MenuTarget*>(data);
    if (ShellWindow* w = t->shell->FindWindow(t->label)) gtk_window_iconify(GTK_WINDOW(w->window));
  });
  OnActivate(AddItem(window_menu, "Zoom"), target, [](GtkMenuItem*, gpointer data) {
    auto* t = static_cast<MenuTarget*>(data);
    ShellWindow* w = t->shell->FindWindow(t->label);
    if (w == nullptr) return;
    if (gtk_window_is_maximized(GTK_WINDOW(w->window))) {
      gtk_window_unmaximize(GTK_WINDOW(w->window));
    } else {
      gtk_window_maximize(GTK_WINDOW(w->window));
    }
  });

  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
}

void GtkShell::OnMenuNewWindow(GtkMenuItem*, gpointer data) {
  GtkShell* shell = static_cast<MenuTarget*>(data)->shell;
  WindowSpec spec{"main-" + std::to_string(shell->windows_.size()), "/" + std::string(config::kMainWindowUrl),
                  config::kMainWindowTitle, config::kWindowWidth, config::kWindowHeight};
  auto created = shell->CreateWindow(spec);
  if (created.ok()) {
    shell->log().Info("New window created successfully");
  } else {
    shell->log().Error("Failed to create new window: " + created.error().message());
  }
}

// The count includes this window, so 1 means that no other window stays. Otherwise
// gtk_window_close raises "delete-event", and OnDeleteEvent does the flush and the destroying.
void GtkShell::OnMenuCloseWindow(GtkMenuItem*, gpointer data) {
  auto* target = static_cast<MenuTarget*>(data);
  GtkShell* shell = target->shell;
  ShellWindow* window = shell->FindWindow(target->label);
  if (window == nullptr || window->closing) return;
  size_t count = StayingWindows(shell->windows_);
  shell->log().Info("Custom Close Window menu item clicked. Window count: " + std::to_string(count) +
                    ", Window label: " + window->label);
  if (count == 1) {
    shell->log().Info("Last window - showing confirmation dialog from menu handler");
    shell->AskQuit(window, true);
  } else {
    shell->log().Info("Not the last window - closing normally");
    gtk_window_close(GTK_WINDOW(window->window));
  }
}

void GtkShell::OnMenuQuit(GtkMenuItem*, gpointer data) {
  auto* target = static_cast<MenuTarget*>(data);
  target->shell->AskQuit(target->shell->FindWindow(target->label), false);
}

// The window stays until its page has sent its pending changes.
gboolean GtkShell::OnDeleteEvent(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  auto* window = static_cast<ShellWindow*>(g_object_get_data(G_OBJECT(widget), "zorv-window"));
  // A repeated close while the page is being flushed is swallowed. Each path here returns TRUE,
  // because FALSE would let GTK destroy the window straight away.
  if (window->closing) return TRUE;
  size_t count = StayingWindows(shell->windows_);
  shell->log().Info("CloseRequested event fired. Window count: " + std::to_string(count) +
                    ", Window label: " + window->label);
  if (count == 1) {
    shell->log().Info("Last window - showing confirmation dialog");
    shell->AskQuit(window, true);
    return TRUE;
  }
  shell->log().Info("Not the last window (" + std::to_string(count) + " remaining) - allowing close");
  // Set before the flush, so that StayingWindows leaves this window out while its page is still
  // answering.
  window->closing = true;
  // Captures the label because the window may be destroyed by other means before the answer or the
  // timeout comes; FindWindow then gives null and nothing is left to do.
  shell->FlushPagesThen({window}, [shell, label = window->label] {
    if (ShellWindow* closing = shell->FindWindow(label)) gtk_widget_destroy(closing->window);
  });
  return TRUE;
}

void GtkShell::OnDestroy(GtkWidget* widget, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  auto* window = static_cast<ShellWindow*>(g_object_get_data(G_OBJECT(widget), "zorv-window"));
  shell->OnWindowDestroyed(window);
}

// Finds the window by comparing addresses, so one that is no longer in the list is left alone.
void GtkShell::OnWindowDestroyed(ShellWindow* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() != window) continue;
    // Must come before the erase, which frees the ShellWindow that the script message handler has
    // as its data.
    g_signal_handlers_disconnect_by_data(window->content_manager, window);
    webkit_user_content_manager_unregister_script_message_handler(window->content_manager, "zorv");
    g_object_unref(window->content_manager);
    windows_.erase(it);
    break;
  }
  // No window left: the event loop ends and the exit clean-up runs.
  if (windows_.empty()) EndLoop();
}

// Shows the question and returns at once; the answer comes later through "response". A null window
// gives a dialog without a parent. A response other than Yes, such as closing the dialog, means
// no.
void GtkShell::AskQuit(ShellWindow* window, bool log_answer) {
  GtkWidget* dialog = gtk_message_dialog_new(
      window ? GTK_WINDOW(window->window) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
      GTK_BUTTONS_YES_NO, "Are you sure you want to quit Zorv?");
  gtk_window_set_title(GTK_WINDOW(dialog), "Confirm Quit");
  // A 0 is stored as a null pointer, which the handler reads back as false.
  g_object_set_data(G_OBJECT(dialog), "zorv-log-answer", GINT_TO_POINTER(log_answer ? 1 : 0));
  // The dialog runs beside the event loop: pages, IPC and the backend relay go on.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                     auto* shell = static_cast<GtkShell*>(data);
                     bool yes = response == GTK_RESPONSE_YES;
                     if (g_object_get_data(G_OBJECT(dialog), "zorv-log-answer")) {
                       shell->log().Info(std::string("User answered: ") + (yes ? "true" : "false"));
                     }
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                     if (yes) shell->Exit(0, false);
                   }),
                   this);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

// Only the first request counts. A later call returns here, and its code and relaunch values are
// dropped even if the pages are still being flushed.
void GtkShell::Exit(int code, bool relaunch) {
  if (exiting_) return;
  exiting_ = true;
  FlushPagesThen(OpenWindows(), [this, code, relaunch] { ExitNow(code, relaunch); });
}

// The backend is stopped once the event loop has ended (main), with its
// grace period, on this way out as on the others.
void GtkShell::ExitNow(int code, bool relaunch) {
  // Run returns outcome_ after gtk_main, so the fields have to be set before EndLoop.
  outcome_.exit_code = code;
  outcome_.relaunch = relaunch;
  outcome_.needs_exit_cleanup = false;
  EndLoop();
}

// Several ways out can meet, for example a second signal followed by the end of the flush. The
// flag makes sure that gtk_main_quit is called just once.
void GtkShell::EndLoop() {
  if (!ending_) {
    ending_ = true;
    gtk_main_quit();
  }
}

void GtkShell::EmitToAll(const std::string& event, const Json& payload) {
  for (auto& window : windows_) Emit(window.get(), event, payload);
}

// Accepts null, so callers can pass the result of FindWindow unchecked. It does not wait for the
// script, and an event for a page without __zorvEmit is dropped silently.
void GtkShell::Emit(ShellWindow* window, const std::string& event, const Json& payload) {
  if (window == nullptr) return;
  // Event name and payload travel as arguments, never as script text.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "event", g_variant_new_string(event.c_str()));
  // Invalid UTF-8 is replaced, because dump would otherwise throw and a GVariant string has to be
  // valid UTF-8. The page receives the payload as JSON text.
  std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(text.c_str()));
  webkit_web_view_call_async_javascript_function(
      window->view, "if (window.__zorvEmit) window.__zorvEmit(event, payload);", -1,
      g_variant_builder_end(&builder), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The program name is set before gtk_init so that GTK finds it already in place, and the shell is
// built afterwards because its windows need an initialised GTK.
ShellOutcome RunShell(int* argc, char*** argv, ShellServices& services) {
  g_set_prgname("Zorv");
  g_set_application_name(config::kProductName);
  gtk_init(argc, argv);
  GtkShell shell(services);
  return shell.Run();
}

}  // namespace zorv::shell_platform::gtk

namespace zorv::shell_platform {
ShellOutcome RunShell(int* argc, char*** argv, ShellServices& services) {
  return gtk::RunShell(argc, argv, services);
}
}  // namespace zorv::shell_platform
