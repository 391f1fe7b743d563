// The native context menu built in this process on a private Xvfb display:
// the items' shortcuts appear as accelerator labels, and a chosen item reports
// its event.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gtk_shell.h"
#include "xvfb/xvfb_session.h"

namespace zorv::shell_test {
namespace {

using shell_platform::gtk::Json;

// Returns "-" for a separator, an empty string for an item without an accelerator, and otherwise
// GTK's own name for it, such as <Primary>w. Other items must have an accelerator label as their
// direct child.
std::string AcceleratorShown(GtkWidget* item) {
  if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "-";
  guint key = 0;
  GdkModifierType mods = GdkModifierType(0);
  gtk_accel_label_get_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), &key, &mods);
  if (key == 0) return "";
  gchar* name = gtk_accelerator_name(key, mods);
  // GTK allocates the name for the caller, so it is copied before being freed.
  std::string text = name;
  g_free(name);
  return text;
}

TEST(GtkContextMenuTest, ShowsEachShortcutAsAcceleratorLabelAndReportsTheChosenItem) {
  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok());
  // This has to come before GTK starts, because gtk_init_check opens the display named in the
  // environment.
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  Json items = Json::parse(R"([
    {"label": "Close", "shortcut": "CmdOrCtrl+W", "event": "root_context_menu_item_0", "payload": {"n": 1}},
    {"label": "Close Others", "shortcut": "CmdOrCtrl+Shift+T", "event": "root_context_menu_item_1"},
    {"is_separator": true},
    {"label": "Close to the Left", "event": "root_context_menu_item_3"},
    {"label": "Checked", "checked": true, "shortcut": "Alt+F4"},
    {"label": "Plus", "shortcut": "Ctrl++"},
    {"label": "Not understood", "shortcut": "Hyper+Q"}
  ])");
  std::vector<std::pair<std::string, Json>> chosen;
  GtkWidget* menu = shell_platform::gtk::BuildContextMenu(
      items, [&chosen](const std::string& event, const Json& payload) { chosen.emplace_back(event, payload); });
  // A new widget starts with a floating reference. Taking it over keeps the menu valid until the
  // final unref, even after destroy.
  g_object_ref_sink(menu);

  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  std::vector<std::string> shown;
  for (GList* child = children; child != nullptr; child = child->next) {
    shown.push_back(AcceleratorShown(GTK_WIDGET(child->data)));
  }
  // "Ctrl++" must be read as Ctrl with the plus key, and the unknown Hyper costs that item its
  // accelerator but not its place in the menu.
  EXPECT_EQ(shown, (std::vector<std::string>{"<Primary>w", "<Primary><Shift>t", "-", "", "<Alt>F4", "<Primary>plus", ""}));

  gtk_menu_item_activate(GTK_MENU_ITEM(children->data));
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].first, "root_context_menu_item_0");
  EXPECT_EQ(chosen[0].second, Json({{"n", 1}}));
  // Frees the list alone; the items belong to the menu, so the list has to last until the
  // activation above.
  g_list_free(children);
  gtk_widget_destroy(menu);
  g_object_unref(menu);
}

}  // namespace
}  // namespace zorv::shell_test
