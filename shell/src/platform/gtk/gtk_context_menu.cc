#include "platform/gtk/gtk_shell.h"

namespace zorv::platform::gtk {

namespace {

struct MenuState {
  GtkShell* shell;
  std::string label;
};

struct ItemEvent {
  MenuState* state;
  std::string event;
  Json payload;
};

ShellWindow* WindowOf(MenuState* state) { return state->shell->FindWindow(state->label); }

GtkWidget* BuildMenu(MenuState* state, const Json& items);

GtkWidget* BuildItem(MenuState* state, const Json& item) {
  if (item.value("is_separator", false)) return gtk_separator_menu_item_new();
  std::string label = item.value("label", "");
  GtkWidget* widget;
  auto checked = item.find("checked");
  if (checked != item.end() && checked->is_boolean()) {
    widget = gtk_check_menu_item_new_with_label(label.c_str());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked->get<bool>());
  } else {
    widget = gtk_menu_item_new_with_label(label.c_str());
  }
  gtk_widget_set_sensitive(widget, !item.value("disabled", false));
  auto subitems = item.find("subitems");
  if (subitems != item.end() && subitems->is_array() && !subitems->empty()) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), BuildMenu(state, *subitems));
    return widget;
  }
  auto event = item.find("event");
  if (event != item.end() && event->is_string() && !event->get<std::string>().empty()) {
    auto payload = item.find("payload");
    auto* data = new ItemEvent{state, event->get<std::string>(), payload != item.end() ? *payload : Json(nullptr)};
    g_signal_connect_data(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                            auto* e = static_cast<ItemEvent*>(data);
                            e->state->shell->Emit(WindowOf(e->state), e->event, e->payload);
                          }),
                          data, [](gpointer data, GClosure*) { delete static_cast<ItemEvent*>(data); },
                          GConnectFlags(0));
  }
  return widget;
}

GtkWidget* BuildMenu(MenuState* state, const Json& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    if (item.is_object()) gtk_menu_shell_append(GTK_MENU_SHELL(menu), BuildItem(state, item));
  }
  return menu;
}

}  // namespace

void RegisterContextMenuCommand(GtkShell* shell, ipc::Dispatcher* d) {
  d->Register("plugin:context_menu|show_context_menu",
              [shell](const ipc::Caller& caller, const Json& args, ipc::Reply reply) {
                ShellWindow* window = shell->FindWindow(caller.window_label);
                if (window == nullptr) return reply(base::Error("window not found"));
                auto items = args.find("items");
                if (items == args.end() || !items->is_array()) {
                  return reply(base::Error("the context menu needs items"));
                }
                auto* state = new MenuState{shell, caller.window_label};
                GtkWidget* menu = BuildMenu(state, *items);
                g_object_set_data_full(G_OBJECT(menu), "zorv-menu-state", state,
                                       [](gpointer data) { delete static_cast<MenuState*>(data); });
                // GTK deactivates the menu before activating the chosen item:
                // report the close one turn later so the item's event comes first.
                g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* menu, gpointer) {
                                   g_idle_add(
                                       [](gpointer data) -> gboolean {
                                         auto* menu = static_cast<GtkWidget*>(data);
                                         auto* state = static_cast<MenuState*>(
                                             g_object_get_data(G_OBJECT(menu), "zorv-menu-state"));
                                         state->shell->Emit(WindowOf(state), "menu-did-close", Json(nullptr));
                                         gtk_widget_destroy(menu);
                                         g_object_unref(menu);
                                         return G_SOURCE_REMOVE;
                                       },
                                       menu);
                                 }),
                                 nullptr);
                g_object_ref_sink(menu);
                gtk_widget_show_all(menu);
                GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(window->view));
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

}  // namespace zorv::platform::gtk
