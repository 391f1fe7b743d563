#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_resolver.h"
#include "ipc/bridge_script.h"
#include "ipc/dispatcher.h"
#include "platform/shell_runner.h"
#include "platform/theme_memory.h"
#include "updater/update_check.h"

namespace zorv::shell_platform::gtk {

using ipc::Json;

struct ShellWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  // Paths the user chose in a save dialog of this window, each writable once.
  std::set<std::string> save_grants;
  bool drag_hovering = false;
  // Its page is sending the writes it holds back before the window goes.
  bool closing = false;
};

class GtkShell;

// A request to pages to send the writes they hold back: `then` runs once each
// has answered, or once the wait is over.
struct PageFlush {
  GtkShell* shell = nullptr;
  std::vector<WebKitWebView*> waiting;
  guint timer = 0;
  std::function<void()> then;
};

struct WindowSpec {
  std::string label;
  std::string path = "/";
  std::string title;
  int width = 0;
  int height = 0;
};

// The application icon in its sizes, loaded from the embedded PNGs.
class AppIcons {
 public:
  AppIcons();
  ~AppIcons();
  AppIcons(const AppIcons&) = delete;
  AppIcons& operator=(const AppIcons&) = delete;

  bool empty() const { return pixbufs_.empty(); }
  // Makes them the icon of every window, the dialogs' included.
  void SetAsDefault() const;
  // The size given, or nullptr when it is not shipped.
  GdkPixbuf* OfSize(int size) const;

 private:
  std::vector<GdkPixbuf*> pixbufs_;
};

class GtkShell {
 public:
  explicit GtkShell(ShellServices& services);
  ~GtkShell();

  ShellOutcome Run();

  // Windows.
  base::Result<ShellWindow*> CreateWindow(const WindowSpec& spec);
  ShellWindow* FindWindow(const std::string& label);
  const std::vector<std::unique_ptr<ShellWindow>>& windows() const { return windows_; }

  // Ends the event loop once every page has sent the writes it holds back (a
  // short while at most); the backend is stopped after it (main).
  void Exit(int code, bool relaunch);
  void AskQuit(ShellWindow* window, bool log_answer);
  // Asks the pages of `windows` to send the writes they hold back, and runs
  // `then` once all have answered, or after kPageFlushWait (gtk_page_flush.cc).
  void FlushPagesThen(const std::vector<ShellWindow*>& windows, std::function<void()> then);

  // Sends an event with a JSON payload to one window's page.
  void Emit(ShellWindow* window, const std::string& event, const Json& payload);
  void EmitToAll(const std::string& event, const Json& payload);

  ShellServices& services() { return services_; }
  shell_log::ShellLog& log() { return *services_.log; }
  const AppIcons& icons() const { return icons_; }
  updater::UpdateClient& update_client() { return *update_client_; }
  std::optional<updater::UpdateOffer>& pending_update() { return pending_update_; }

  // Web view plumbing (gtk_webview.cc).
  static bool IsAppUri(const char* uri);

  // The theme the page last applied: kept for the next start and shown behind
  // the page while it loads (gtk_webview.cc).
  void RememberTheme(const std::string& theme);

 private:
  void ExitNow(int code, bool relaunch);
  void EndLoop();
  std::vector<ShellWindow*> OpenWindows();
  void EndPageFlush(PageFlush* flush);
  void HideWindows();
  void SetUpWebContext();
  void BuildMenuBar(ShellWindow* window, GtkWidget* box, GtkAccelGroup* accel);
  void OnWindowDestroyed(ShellWindow* window);
  void RegisterCommands();  // gtk_commands.cc
  void StartAutomation();   // gtk_automation.cc
  void CheckForUpdatesAtStart();  // gtk_updater.cc

  // Signal trampolines.
  static gboolean OnDeleteEvent(GtkWidget* widget, GdkEvent* event, gpointer data);
  static void OnDestroy(GtkWidget* widget, gpointer data);
  static void OnMenuNewWindow(GtkMenuItem* item, gpointer data);
  static void OnMenuCloseWindow(GtkMenuItem* item, gpointer data);
  static void OnMenuQuit(GtkMenuItem* item, gpointer data);
  static gboolean OnScriptMessage(WebKitUserContentManager* manager, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data);
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data);
  static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer data);
  static gboolean OnUnixSignal(gpointer data);
  static void OnPageFlushed(GObject* view, GAsyncResult* result, gpointer data);
  static gboolean OnPageFlushTimeout(gpointer data);

  void ConnectDragAndDrop(ShellWindow* window);  // gtk_webview.cc
  // Paints the view in the remembered theme before the page does, and tells the
  // page that theme before its first paint (gtk_webview.cc).
  void ApplyRememberedTheme(ShellWindow* window);

  ShellServices& services_;
  assets::AssetResolver assets_;
  ipc::Dispatcher dispatcher_;
  AppIcons icons_;
  shell_platform::ThemeMemory theme_memory_;
  std::optional<std::string> theme_;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<ShellWindow>> windows_;
  std::unique_ptr<updater::Transport> transport_;
  std::unique_ptr<updater::UpdateClient> update_client_;
  std::optional<updater::UpdateOffer> pending_update_;
  std::list<std::unique_ptr<PageFlush>> page_flushes_;
  ShellOutcome outcome_;
  // The pages are sending their writes before the event loop ends.
  bool exiting_ = false;
  bool ending_ = false;
};

// gtk_commands.cc, gtk_context_menu.cc, gtk_updater.cc
void RegisterWindowCommands(GtkShell* shell, ipc::Dispatcher* dispatcher);
void RegisterDialogCommands(GtkShell* shell, ipc::Dispatcher* dispatcher);
void RegisterSystemCommands(GtkShell* shell, ipc::Dispatcher* dispatcher);
void RegisterContextMenuCommand(GtkShell* shell, ipc::Dispatcher* dispatcher);
void RegisterUpdaterCommands(GtkShell* shell, ipc::Dispatcher* dispatcher);
std::unique_ptr<updater::Transport> NewSoupTransport();

// Shows the key on a menu item without binding it, so the page keeps the key.
void ShowAccelerator(GtkWidget* item, guint key, GdkModifierType mods);

// gtk_context_menu.cc
// A shortcut as the page writes it ("CmdOrCtrl+Shift+T"); key 0 when it is not
// understood.
struct Accelerator {
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
};
Accelerator ParseShortcut(std::string_view text);

// The native menu of the page's items (see IPC.md); choosing an item calls
// on_choose with the item's event and payload. Each item's shortcut is shown.
using MenuChoice = std::function<void(const std::string& event, const Json& payload)>;
GtkWidget* BuildContextMenu(const Json& items, MenuChoice on_choose);

}  // namespace zorv::shell_platform::gtk
