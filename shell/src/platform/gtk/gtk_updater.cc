/*
 * Finds, downloads and installs updates, with HTTP requests running on the GTK main loop so that
 * no step blocks the windows. Two routes lead to the same Install helper: the page's updater_check
 * and updater_install commands, which report through events and replies, and the check at start,
 * which asks the user in native dialogs. Both store the offer they find in the shell's pending
 * update, and updater_install works only from that stored offer. Each step continues in a
 * callback, so whatever it needs later is captured by value or looked up again.
 */
#include <libsoup/soup.h>

#include "config/app_config.h"
#include "platform/gtk/gtk_shell.h"
#include "updater/installer.h"

namespace zorv::shell_platform::gtk {

namespace {

// HTTPS GET through libsoup on the main loop.
class SoupTransport : public updater::Transport {
 public:
  SoupTransport() : session_(soup_session_new_with_options("timeout", 60, nullptr)) {}
  ~SoupTransport() override { g_object_unref(session_); }

  // Calls `done` before returning when the address is refused or cannot be parsed, and otherwise
  // later from the main loop, so callers must cope with both orders.
  void Get(const std::string& url, std::function<void(base::Result<updater::HttpResponse>)> done) override {
    if (base::Status status = updater::RequireHttps(url); !status.ok()) return done(status.error());
    SoupMessage* message = soup_message_new("GET", url.c_str());
    if (message == nullptr) return done(base::Error("invalid address: " + url));
    struct Call {
      SoupMessage* message;
      std::function<void(base::Result<updater::HttpResponse>)> done;
    };
    // Lives on the heap because Get returns long before the request ends; the completion callback
    // takes it back and deletes it.
    auto* call = new Call{message, std::move(done)};
    soup_session_send_and_read_async(
        session_, message, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Call> call(static_cast<Call*>(data));
          GError* error = nullptr;
          GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
          // A null body means the request itself failed. An HTTP error such as 404 still has a
          // body, so it arrives as a successful result whose status the receiver has to check.
          if (body == nullptr) {
            std::string text = error ? error->message : "request failed";
            g_clear_error(&error);
            g_object_unref(call->message);
            return call->done(base::Error(text));
          }
          gsize size = 0;
          const char* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
          // The body is copied before its GBytes is released; an empty body may come back as a
          // null pointer, which std::string must not be given.
          updater::HttpResponse response{static_cast<int>(soup_message_get_status(call->message)),
                                         std::string(bytes ? bytes : "", size)};
          g_bytes_unref(body);
          g_object_unref(call->message);
          call->done(std::move(response));
        },
        call);
  }

 private:
  SoupSession* session_;
};

Json OfferJson(const updater::UpdateOffer& offer) {
  return Json{{"version", offer.version}, {"notes", offer.notes}, {"pub_date", offer.pub_date}};
}

// Takes a label instead of a ShellWindow pointer because the window may be destroyed while a check
// or download is running.
void Status(GtkShell* shell, const std::string& label, const std::string& status, const std::string& error = "") {
  Json payload{{"status", status}};
  if (!error.empty()) payload["error"] = error;
  shell->Emit(shell->FindWindow(label), "updater://status", payload);
}

// Returns at once and delivers the choice through `answer`. Only Yes gives true: No, or closing
// the dialog, gives false. The message goes through "%s" so that a percent sign in release notes
// is not read as a format.
void Ask(GtkWindow* parent, const std::string& title, const std::string& message,
         std::function<void(bool)> answer) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                             "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  auto* pending = new std::function<void(bool)>(std::move(answer));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                     // Takes ownership of the callback, and the dialog is destroyed before the
                     // callback runs, so an answer can open the next dialog without stacking on
                     // this one.
                     std::unique_ptr<std::function<void(bool)>> answer(static_cast<std::function<void(bool)>*>(data));
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                     (*answer)(response == GTK_RESPONSE_YES);
                   }),
                   pending);
  gtk_widget_show_all(dialog);
}

void Install(GtkShell* shell, const updater::UpdateOffer& offer, std::function<void(base::Status)> done) {
  std::string program_dir = shell->services().program_dir;
  shell->update_client().Download(offer, [done, program_dir](base::Result<std::string> bytes) {
    if (!bytes.ok()) return done(bytes.error());
    done(updater::InstallUpdate(*bytes, program_dir));
  });
}

}  // namespace

std::unique_ptr<updater::Transport> NewSoupTransport() { return std::make_unique<SoupTransport>(); }

void RegisterUpdaterCommands(GtkShell* shell, ipc::Dispatcher* d) {
  d->Register("updater_check", [shell](const ipc::Caller& caller, const Json&, ipc::Reply reply) {
    std::string label = caller.window_label;
    shell->update_client().Check([shell, label, reply](base::Result<std::optional<updater::UpdateOffer>> result) {
      if (!result.ok()) {
        Status(shell, label, "ERROR", result.error().message());
        return reply(result.error());
      }
      // Stored even when empty, so a check that finds nothing clears an earlier offer; a failed
      // check has already returned and leaves it alone.
      shell->pending_update() = *result;
      if (!result->has_value()) {
        Status(shell, label, "UPTODATE");
        return reply(Json{{"available", false}});
      }
      const auto& offer = **result;
      shell->Emit(shell->FindWindow(label), "updater://update-available", OfferJson(offer));
      reply(Json{{"available", true}, {"version", offer.version}, {"current_version", config::kVersion},
                 {"notes", offer.notes}, {"pub_date", offer.pub_date}});
    });
  });
  d->Register("updater_install", [shell](const ipc::Caller& caller, const Json&, ipc::Reply reply) {
    if (!shell->pending_update()) return reply(base::Error("no update available"));
    std::string label = caller.window_label;
    Status(shell, label, "PENDING");
    // On failure the offer stays stored and the page can try again; on success it is cleared, and
    // a further call gets "no update available".
    Install(shell, *shell->pending_update(), [shell, label, reply](base::Status status) {
      if (!status.ok()) {
        Status(shell, label, "ERROR", status.error().message());
        return reply(status.error());
      }
      shell->pending_update().reset();
      Status(shell, label, "DONE");
      reply(Json(nullptr));
    });
  });
}

void GtkShell::CheckForUpdatesAtStart() {
  update_client().Check([this](base::Result<std::optional<updater::UpdateOffer>> result) {
    // Nobody asked for this check, so a failure goes only to the log and no dialog appears.
    if (!result.ok()) {
      log().Info("Update check failed: " + result.error().message());
      return;
    }
    if (!result->has_value()) return;
    // Copied because `result` is gone by the time the user answers.
    updater::UpdateOffer offer = **result;
    pending_update_ = offer;
    ShellWindow* main = FindWindow(config::kMainWindowLabel);
    GtkWindow* parent = main ? GTK_WINDOW(main->window) : nullptr;
    std::string title = std::string("A new version of ") + config::kProductName + " is available! ";
    std::string message = std::string(config::kProductName) + " " + offer.version +
                          " is now available -- you have " + config::kVersion +
                          ".\n\nWould you like to install it now?\n\nRelease Notes:\n" + offer.notes;
    Ask(parent, title, message, [this, offer](bool yes) {
      if (!yes) return;
      Install(this, offer, [this](base::Status status) {
        if (!status.ok()) {
          log().Error("Failed to install the update: " + status.error().message());
          return;
        }
        // Looked up afresh, since the main window may have closed during the download; without it
        // the dialog simply has no parent.
        ShellWindow* main = FindWindow(config::kMainWindowLabel);
        Ask(main ? GTK_WINDOW(main->window) : nullptr, "Ready to Restart",
            "The installation was successful, do you want to restart the application now?",
            [this](bool restart) {
              if (restart) Exit(0, true);
            });
      });
    });
  });
}

}  // namespace zorv::shell_platform::gtk
