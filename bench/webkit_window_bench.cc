// The reference for the shell's start-up: a minimal GTK window with one
// WebKit view that loads a trivial page. Prints "SHOWN <ms>" with the wall
// time (milliseconds since the epoch) of the page's first contentful paint,
// then ends.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><title>t</title></head>"
    "<body><h1>Manage Connections</h1></body></html>";

// The same question the shell benchmark asks the shell's page.
constexpr const char* kPaintedAt =
    "const p = performance.getEntriesByName('first-contentful-paint')[0];"
    "return p ? performance.timeOrigin + p.startTime : null;";

void OnAnswer(GObject* source, GAsyncResult* result, gpointer) {
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (value != nullptr && jsc_value_is_number(value)) {
    std::printf("SHOWN %.3f\n", jsc_value_to_double(value));
    std::fflush(stdout);
    std::exit(0);
  }
  if (value != nullptr) g_object_unref(value);
}

gboolean Ask(gpointer view) {
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), kPaintedAt, -1, nullptr, nullptr,
                                                 nullptr, nullptr, OnAnswer, nullptr);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 900);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "http://localhost/");
  gtk_widget_show_all(window);
  g_timeout_add(5, Ask, view);
  gtk_main();
  return 1;
}
