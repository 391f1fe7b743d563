// Test-only: with --automation the shell evaluates one async function body
// per line of standard input in the main window's page and prints
// "AUTOMATION_RESULT <json>" or "AUTOMATION_ERROR <text>" on standard output.
#include <cstdio>

#include "platform/gtk/gtk_shell.h"

namespace zorv::shell_platform::gtk {

namespace {

struct Evaluation {
  GtkShell* shell;
};

// Runs when the evaluation has finished, so results appear in order of completion, which may
// differ from the order of the input lines.
void PrintResult(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    std::printf("AUTOMATION_ERROR %s\n", error ? error->message : "unknown error");
    g_clear_error(&error);
  } else {
    char* json = jsc_value_to_json(value, 0);
    // A value without a JSON form is printed as null.
    std::printf("AUTOMATION_RESULT %s\n", json ? json : "null");
    g_free(json);
    g_object_unref(value);
  }
  // Flushed at once, because a piped stdout is buffered and its reader would otherwise keep
  // waiting.
  std::fflush(stdout);
}

gboolean OnInput(GIOChannel* channel, GIOCondition condition, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  gchar* line = nullptr;
  gsize length = 0;
  GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
  // Removes the watch at end of input; the application itself keeps running.
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) return G_SOURCE_REMOVE;
  if (line == nullptr) return G_SOURCE_CONTINUE;
  ShellWindow* window = shell->FindWindow("main");
  // Without a main window, the first open window runs the script.
  if (window == nullptr && !shell->windows().empty()) window = shell->windows().front().get();
  if (window != nullptr) {
    // The length -1 means the text ends at its null byte. The call returns immediately and
    // PrintResult gets the outcome.
    webkit_web_view_call_async_javascript_function(window->view, line, -1, nullptr, nullptr, nullptr,
                                                   nullptr, PrintResult, nullptr);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void GtkShell::StartAutomation() {
  GIOChannel* channel = g_io_channel_unix_new(0);
  g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP), OnInput, this);
  // The watch holds its own reference to the channel.
  g_io_channel_unref(channel);
}

}  // namespace zorv::shell_platform::gtk
