// Before a window goes or the application ends, its page sends the changes it
// holds back for a quiet moment (IPC.md, "Before a window closes"). The shell
// waits for the page's answer, but never longer than a short while: a page
// that hangs must not keep the window open.
#include <algorithm>

#include "platform/gtk/gtk_shell.h"

namespace zorv::shell_platform::gtk {

namespace {

constexpr guint kPageFlushWaitMs = 1500;

constexpr char kFlushScript[] =
    "if (typeof window.__zorvBeforeClose === 'function') await window.__zorvBeforeClose();"
    "return null;";

}  // namespace

void GtkShell::FlushPagesThen(const std::vector<ShellWindow*>& windows, std::function<void()> then) {
  auto flush = std::make_unique<PageFlush>();
  flush->shell = this;
  flush->then = std::move(then);
  for (ShellWindow* window : windows) flush->waiting.push_back(window->view);
  PageFlush* raw = flush.get();
  page_flushes_.push_back(std::move(flush));
  if (raw->waiting.empty()) return EndPageFlush(raw);
  raw->timer = g_timeout_add(kPageFlushWaitMs, OnPageFlushTimeout, raw);
  for (WebKitWebView* view : raw->waiting) {
    webkit_web_view_call_async_javascript_function(view, kFlushScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                   OnPageFlushed, this);
  }
}

void GtkShell::OnPageFlushed(GObject* source, GAsyncResult* result, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  auto* view = WEBKIT_WEB_VIEW(source);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) {
    shell->log().Error(std::string("A page could not send its pending changes: ") + error->message);
    g_error_free(error);
  }
  // The earliest request still waiting for this page counts the answer.
  for (auto& flush : shell->page_flushes_) {
    auto found = std::find(flush->waiting.begin(), flush->waiting.end(), view);
    if (found == flush->waiting.end()) continue;
    flush->waiting.erase(found);
    if (flush->waiting.empty()) shell->EndPageFlush(flush.get());
    return;
  }
}

gboolean GtkShell::OnPageFlushTimeout(gpointer data) {
  auto* flush = static_cast<PageFlush*>(data);
  flush->timer = 0;
  flush->shell->log().Error("A page did not send its pending changes in time");
  flush->shell->EndPageFlush(flush);
  return G_SOURCE_REMOVE;
}

void GtkShell::EndPageFlush(PageFlush* flush) {
  if (flush->timer != 0) g_source_remove(flush->timer);
  std::function<void()> then = std::move(flush->then);
  page_flushes_.remove_if([flush](const std::unique_ptr<PageFlush>& f) { return f.get() == flush; });
  if (then) then();
}

}  // namespace zorv::shell_platform::gtk
