/*
 * Turns a JSON list of items into a native GTK popup menu and sends what the user picks back to
 * the page that asked for it. The registered command checks the caller's window and the list, then
 * BuildMenu and BuildItem call each other down the nested lists. A chosen item calls the callback
 * shared by the whole menu, which looks the window up by its label. Once the menu has closed, an
 * idle callback emits menu-did-close and destroys it.
 */
#include <cctype>
#include <memory>

#include "platform/gtk/gtk_shell.h"

namespace zorv::shell_platform::gtk {

namespace {

// Owned by the signal connection of one menu item and deleted with it. The shared pointer keeps
// the callback alive for as long as an item can still fire.
struct ItemEvent {
  std::shared_ptr<MenuChoice> on_choose;
  std::string event;
  Json payload;
};

// Ignores case and gives 0 for an unknown name, which makes ParseShortcut drop the whole shortcut.
// "CmdOrCtrl" means Control here, while "Cmd" alone means Super.
GdkModifierType ModifierNamed(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "cmdorctrl" || name == "commandorcontrol" || name == "ctrl" || name == "control") {
    return GDK_CONTROL_MASK;
  }
  if (name == "shift") return GDK_SHIFT_MASK;
  if (name == "alt" || name == "option") return GDK_MOD1_MASK;
  if (name == "super" || name == "meta" || name == "cmd" || name == "command") return GDK_SUPER_MASK;
  return GdkModifierType(0);
}

// A single character is lowered first, so "K" and "k" give the same key and Shift has to be named
// as a modifier. Returns 0 for an unknown name.
guint KeyNamed(const std::string& name) {
  if (name.size() == 1) return gdk_unicode_to_keyval(std::tolower(static_cast<unsigned char>(name[0])));
  static const std::pair<const char*, const char*> kAliases[] = {
      {"Enter", "Return"}, {"Esc", "Escape"}, {"Del", "Delete"}, {"Plus", "plus"}, {"Space", "space"},
  };
  for (const auto& [alias, key] : kAliases) {
    if (g_ascii_strcasecmp(name.c_str(), alias) == 0) return gdk_keyval_from_name(key);
  }
  // Unlike the aliases above, this lookup minds case: "F5" is found, "f5" is not.
  guint key = gdk_keyval_from_name(name.c_str());
  return key == GDK_KEY_VoidSymbol ? 0 : key;
}

GtkWidget* BuildMenu(const std::shared_ptr<MenuChoice>& on_choose, const Json& items);

GtkWidget* BuildItem(const std::shared_ptr<MenuChoice>& on_choose, const Json& item) {
  if (item.value("is_separator", false)) return gtk_separator_menu_item_new();
  std::string label = item.value("label", "");
  GtkWidget* widget;
  auto checked = item.find("checked");
  if (checked != item.end() && checked->is_boolean()) {
    widget = gtk_check_menu_item_new_with_label(label.c_str());
    // Changing the active state emits "activate", so this has to come before the handler is
    // connected below, or building a checked item would already send its event.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked->get<bool>());
  } else {
    widget = gtk_menu_item_new_with_label(label.c_str());
  }
  gtk_widget_set_sensitive(widget, !item.value("disabled", false));
  auto shortcut = item.find("shortcut");
  if (shortcut != item.end() && shortcut->is_string()) {
    Accelerator accelerator = ParseShortcut(shortcut->get<std::string>());
    if (accelerator.key != 0) ShowAccelerator(widget, accelerator.key, accelerator.mods);
  }
  auto subitems = item.find("subitems");
  if (subitems != item.end() && subitems->is_array() && !subitems->empty()) {
    // Returning here means that an item with a submenu does not send an event of its own. An empty
    // subitems list does not get this far and leaves an ordinary item.
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), BuildMenu(on_choose, *subitems));
    return widget;
  }
  auto event = item.find("event");
  if (event != item.end() && event->is_string() && !event->get<std::string>().empty()) {
    auto payload = item.find("payload");
    auto* data = new ItemEvent{on_choose, event->get<std::string>(), payload != item.end() ? *payload : Json(nullptr)};
    g_signal_connect_data(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                            auto* e = static_cast<ItemEvent*>(data);
                            (*e->on_choose)(e->event, e->payload);
                          }),
                          data, [](gpointer data, GClosure*) { delete static_cast<ItemEvent*>(data); },
                          GConnectFlags(0));
  }
  return widget;
}

GtkWidget* BuildMenu(const std::shared_ptr<MenuChoice>& on_choose, const Json& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    if (item.is_object()) gtk_menu_shell_append(GTK_MENU_SHELL(menu), BuildItem(on_choose, item));
  }
  return menu;
}

// Emits an event to the page of the window with this label, if it is still open.
MenuChoice EmitTo(GtkShell* shell, const std::string& label) {
  // Holds the label rather than a window pointer, which could dangle if the window closed while
  // the menu was up.
  return [shell, label](const std::string& event, const Json& payload) {
    shell->Emit(shell->FindWindow(label), event, payload);
  };
}

}  // namespace

// Cuts one modifier off the front per round and takes what is left as the key: "Ctrl+Shift+K"
// gives Control and Shift, then k. In "Ctrl++" the search from index 1 finds the plus at 4, which
// leaves "+" as the key. "Ctrl+" leaves nothing, so the result is empty, and BuildItem then shows
// no shortcut.
Accelerator ParseShortcut(std::string_view text) {
  Accelerator accelerator;
  std::string rest(text);
  size_t plus;
  // "+" alone, or at the end after another "+", is the key itself.
  while ((plus = rest.find('+', 1)) != std::string::npos) {
    GdkModifierType mod = ModifierNamed(rest.substr(0, plus));
    if (mod == 0) return {};
    accelerator.mods = GdkModifierType(accelerator.mods | mod);
    rest.erase(0, plus + 1);
  }
  accelerator.key = rest.empty() ? 0 : KeyNamed(rest);
  if (accelerator.key == 0) return {};
  return accelerator;
}

GtkWidget* BuildContextMenu(const Json& items, MenuChoice on_choose) {
  return BuildMenu(std::make_shared<MenuChoice>(std::move(on_choose)), items);
}

void RegisterContextMenuCommand(GtkShell* shell, ipc::Dispatcher* d) {
  d->Register("plugin:context_menu|show_context_menu",
              [shell](const ipc::Caller& caller, const Json& args, ipc::Reply reply) {
                ShellWindow* window = shell->FindWindow(caller.window_label);
                if (window == nullptr) return reply(base::Error("window not found"));
                auto items = args.find("items");
                if (items == args.end() || !items->is_array()) {
                  return reply(base::Error("the context menu needs items"));
                }
                GtkWidget* menu = BuildContextMenu(*items, EmitTo(shell, caller.window_label));
                // The close callback travels with the menu, because the "deactivate" handler below
                // cannot capture anything.
                g_object_set_data_full(G_OBJECT(menu), "zorv-menu-closed",
                                       new MenuChoice(EmitTo(shell, caller.window_label)),
                                       [](gpointer data) { delete static_cast<MenuChoice*>(data); });
                // GTK deactivates the menu before activating the chosen item:
                // report the close one turn later so the item's event comes first.
                g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* menu, gpointer) {
                                   g_idle_add(
                                       [](gpointer data) -> gboolean {
                                         auto* menu = static_cast<GtkWidget*>(data);
                                         auto* closed = static_cast<MenuChoice*>(
                                             g_object_get_data(G_OBJECT(menu), "zorv-menu-closed"));
                                         (*closed)("menu-did-close", Json(nullptr));
                                         gtk_widget_destroy(menu);
                                         g_object_unref(menu);
                                         return G_SOURCE_REMOVE;
                                       },
                                       menu);
                                 }),
                                 nullptr);
                // Takes a reference of our own that keeps the menu valid until the idle callback
                // above has destroyed it and given the reference back.
                g_object_ref_sink(menu);
                gtk_widget_show_all(menu);
                GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window->view));
                // The menu's top left corner is put on this one-pixel rectangle, whose position is
                // relative to the view's GdkWindow in both branches below.
                GdkRectangle rect{0, 0, 1, 1};
                auto pos = args.find("pos");
                if (pos != args.end() && pos->is_object()) {
                  rect.x = pos->value("x", 0);
                  rect.y = pos->value("y", 0);
                } else {
                  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
                  gdk_window_get_device_position(target, gdk_seat_get_pointer(seat), &rect.x, &rect.y, nullptr);
                }
                gtk_menu_popup_at_rect(GTK_MENU(menu), target, &rect, GDK_GRAVITY_NORTH_WEST,
                                       GDK_GRAVITY_NORTH_WEST, nullptr);
                reply(Json(nullptr));
              });
}

}  // namespace zorv::shell_platform::gtk
