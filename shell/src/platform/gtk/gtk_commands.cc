/*
 * Registers the commands a page can call for windows, dialogs, file writing, folders, the
 * clipboard, links and leaving the application. Handlers read their arguments through forgiving
 * helpers and find the calling window by its label. Most answer at once; dialogs and clipboard
 * reads answer from a later GTK callback that owns the heap-allocated reply. The save dialog and
 * write_text_file work as a pair: the dialog records the chosen path in the window's save_grants,
 * and the write accepts only a path found there.
 */
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/gtk/gtk_shell.h"

namespace zorv::shell_platform::gtk {

namespace {

// A missing key or a value of another type gives the fallback, so a badly typed argument does not
// throw here.
std::string Text(const Json& args, const char* key, const std::string& fallback = "") {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool Flag(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Fractions are cut off: 900.9 gives 900.
int Number(const Json& args, const char* key, int fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_number() ? it->get<int>() : fallback;
}

// Returns null when the window is gone, and the dialog then opens without a parent.
GtkWindow* ParentOf(GtkShell* shell, const ipc::Caller& caller) {
  ShellWindow* window = shell->FindWindow(caller.window_label);
  return window ? GTK_WINDOW(window->window) : nullptr;
}

GtkMessageType MessageType(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// Keeps a reply alive across a GTK signal.
struct PendingReply {
  // Called once by the response callback, which takes ownership of this object and deletes it.
  ipc::Reply reply;
  GtkShell* shell;
  // Kept as a label, not a pointer, because the window may close while the dialog is open; it is
  // looked up again on response.
  std::string label;
  bool multiple = false;
  // In a file dialog, true means the chosen path is granted for writing.
  bool save = false;
};

void AddFilters(GtkFileChooser* chooser, const Json& args) {
  auto filters = args.find("filters");
  if (filters == args.end() || !filters->is_array()) return;
  for (const auto& entry : *filters) {
    if (!entry.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, Text(entry, "name").c_str());
    auto extensions = entry.find("extensions");
    if (extensions != entry.end() && extensions->is_array()) {
      for (const auto& extension : *extensions) {
        if (extension.is_string()) {
          gtk_file_filter_add_pattern(filter, ("*." + extension.get<std::string>()).c_str());
        }
      }
    }
    // The chooser takes over the new filter's floating reference, so it is not released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void OnFileChooserResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // Stays null when the user cancels, which is how the page tells a cancel from a choice.
  Json value = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    Json paths = Json::array();
    for (GSList* item = files; item != nullptr; item = item->next) {
      // The JSON array makes its own copy of the name, so the GTK string can be freed right after.
      paths.push_back(static_cast<char*>(item->data));
      g_free(item->data);
    }
    g_slist_free(files);
    // With multiple set the page gets an array even for one file; otherwise it gets a plain
    // string.
    if (pending->multiple) {
      value = paths;
    } else if (!paths.empty()) {
      value = paths[0];
    }
    if (pending->save && value.is_string()) {
      if (ShellWindow* window = pending->shell->FindWindow(pending->label)) {
        // Stores the same string the page receives, since write_text_file compares paths character
        // by character.
        window->save_grants.insert(value.get<std::string>());
      }
    }
  }
  pending->reply(value);
  // Drops the reference that file_dialog got when it created the dialog.
  g_object_unref(dialog);
}

// Writes a temporary file and renames it over the target, so a reader sees either the old contents
// or the complete new ones.
base::Status WriteFileAtomically(const std::string& path, const std::string& contents) {
  namespace fs = std::filesystem;
  // Placed in the target's own folder, because a rename cannot cross file systems.
  std::string temp_template = (fs::path(path).parent_path() / ".zorv-write-XXXXXX").string();
  int fd = mkstemp(temp_template.data());
  if (fd < 0) return base::Error("failed to write " + path + ": cannot create a temporary file");
  // A short write counts as a failure, and the target is then left untouched.
  bool ok = write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
  // The call stands before "&& ok" so that it runs even after a failed write; the same order below
  // makes sure the descriptor is closed.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  std::error_code ec;
  if (ok) {
    // mkstemp creates the file readable and writable by its owner only; this gives it ordinary
    // file permissions before it takes the target's name.
    fs::permissions(temp_template, fs::perms(0644), ec);
    fs::rename(temp_template, path, ec);
  }
  if (!ok || ec) {
    fs::remove(temp_template, ec);
    return base::Error("failed to write " + path);
  }
  return base::Ok();
}

}  // namespace

// The handlers keep the bare shell pointer, so the shell must outlive any dispatch to them.
void RegisterWindowCommands(GtkShell* shell, ipc::Dispatcher* d) {
  d->Register("window_create", [shell](const ipc::Caller&, const Json& args, ipc::Reply reply) {
    WindowSpec spec{Text(args, "label"), Text(args, "url", "/"), Text(args, "title", "Zorv"),
                    Number(args, "width", 1280), Number(args, "height", 900)};
    if (spec.label.empty()) return reply(base::Error("a window label is required"));
    auto created = shell->CreateWindow(spec);
    if (!created.ok()) return reply(created.error());
    reply(Json(nullptr));
  });
  d->Register("window_set_title", [shell](const ipc::Caller& caller, const Json& args, ipc::Reply reply) {
    // Acts on the window that sent the command; the page cannot name another one in its arguments.
    ShellWindow* window = shell->FindWindow(caller.window_label);
    if (window == nullptr) return reply(base::Error("window not found"));
    gtk_window_set_title(GTK_WINDOW(window->window), Text(args, "title").c_str());
    reply(Json(nullptr));
  });
  d->Register("window_get_info", [shell](const ipc::Caller& caller, const Json&, ipc::Reply reply) {
    ShellWindow* window = shell->FindWindow(caller.window_label);
    if (window == nullptr) return reply(base::Error("window not found"));
    reply(Json{{"label", window->label}, {"title", gtk_window_get_title(GTK_WINDOW(window->window))}});
  });
  d->Register("window_list", [shell](const ipc::Caller&, const Json&, ipc::Reply reply) {
    Json list = Json::array();
    for (const auto& window : shell->windows()) {
      list.push_back(Json{{"label", window->label}, {"title", gtk_window_get_title(GTK_WINDOW(window->window))}});
    }
    reply(list);
  });
  d->Register("window_focus_by_title", [shell](const ipc::Caller&, const Json& args, ipc::Reply reply) {
    std::string title = Text(args, "title");
    for (const auto& window : shell->windows()) {
      // The title must match exactly, and the first match in window order wins. No match is
      // answered with false, not an error.
      if (title == gtk_window_get_title(GTK_WINDOW(window->window))) {
        gtk_window_present(GTK_WINDOW(window->window));
        return reply(Json(true));
      }
    }
    reply(Json(false));
  });
  d->Register("window_close", [shell](const ipc::Caller& caller, const Json&, ipc::Reply reply) {
    ShellWindow* window = shell->FindWindow(caller.window_label);
    if (window == nullptr) return reply(base::Error("window not found"));
    // Answered before the close, which takes down the page that is waiting for the reply.
    reply(Json(nullptr));
    gtk_window_close(GTK_WINDOW(window->window));
  });
}

void RegisterDialogCommands(GtkShell* shell, ipc::Dispatcher* d) {
  auto message_dialog = [shell](const ipc::Caller& caller, const Json& args, ipc::Reply reply, bool ask) {
    // The message goes in through "%s", so a text such as "100% done" is not read as a format
    // string.
    GtkWidget* dialog = gtk_message_dialog_new(ParentOf(shell, caller), GTK_DIALOG_MODAL,
                                               MessageType(Text(args, "kind", "info")), GTK_BUTTONS_NONE,
                                               "%s", Text(args, "message").c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), Text(args, "title", "Zorv").c_str());
    if (ask) {
      gtk_dialog_add_button(GTK_DIALOG(dialog), Text(args, "cancel_label", "Cancel").c_str(), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(dialog), Text(args, "ok_label", "Ok").c_str(), GTK_RESPONSE_OK);
    } else {
      gtk_dialog_add_button(GTK_DIALOG(dialog), "Ok", GTK_RESPONSE_OK);
    }
    auto* pending = new PendingReply{std::move(reply), shell, caller.window_label, false, ask};
    // Closing the dialog without a button also arrives as a response. It differs from
    // GTK_RESPONSE_OK, so dialog_ask answers false; dialog_message answers null in each case.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                       std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
                       bool ask = pending->save;  // reused as the "ask" flag here
                       gtk_widget_destroy(GTK_WIDGET(dialog));
                       pending->reply(ask ? Json(response == GTK_RESPONSE_OK) : Json(nullptr));
                     }),
                     pending);
    // Returns without waiting; the main loop keeps running and the answer comes from the response
    // signal.
    gtk_widget_show_all(dialog);
  };
  d->Register("dialog_message", [message_dialog](const ipc::Caller& c, const Json& a, ipc::Reply r) {
    message_dialog(c, a, std::move(r), false);
  });
  d->Register("dialog_ask", [message_dialog](const ipc::Caller& c, const Json& a, ipc::Reply r) {
    message_dialog(c, a, std::move(r), true);
  });
  auto file_dialog = [shell](const ipc::Caller& caller, const Json& args, ipc::Reply reply, bool save) {
    bool directory = Flag(args, "directory");
    // Saving takes precedence: a "directory" flag has no effect in a save dialog, and neither does
    // "multiple" below.
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        Text(args, "title", save ? "Save" : "Open").c_str(), ParentOf(shell, caller), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    bool multiple = !save && Flag(args, "multiple");
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    std::string default_path = Text(args, "default_path");
    if (save) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!default_path.empty()) {
        std::filesystem::path path(default_path);
        // For saving, "/tmp/a/report.txt" starts in /tmp/a with the name report.txt, while a bare
        // "report.txt" sets only the name.
        if (path.is_absolute()) {
          gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
        }
        gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
      }
    } else if (!default_path.empty()) {
      // For opening, the whole path is taken as the starting folder.
      gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
    }
    AddFilters(chooser, args);
    auto* pending = new PendingReply{std::move(reply), shell, caller.window_label, multiple, save};
    g_signal_connect(dialog, "response", G_CALLBACK(OnFileChooserResponse), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  };
  d->Register("dialog_open", [file_dialog](const ipc::Caller& c, const Json& a, ipc::Reply r) {
    file_dialog(c, a, std::move(r), false);
  });
  d->Register("dialog_save", [file_dialog](const ipc::Caller& c, const Json& a, ipc::Reply r) {
    file_dialog(c, a, std::move(r), true);
  });
  d->Register("write_text_file", [shell](const ipc::Caller& caller, const Json& args, ipc::Reply reply) {
    ShellWindow* window = shell->FindWindow(caller.window_label);
    std::string path = Text(args, "path");
    // The path must be spelled exactly as the save dialog returned it, and the grant belongs to
    // the window that opened that dialog.
    if (window == nullptr || !window->save_grants.contains(path)) {
      return reply(base::Error("writing is only allowed to a file chosen in a save dialog"));
    }
    // The grant is used up before the write, so each choice in a save dialog allows one attempt,
    // even if that attempt fails.
    window->save_grants.erase(path);
    if (base::Status status = WriteFileAtomically(path, Text(args, "contents")); !status.ok()) {
      return reply(status.error());
    }
    reply(Json(nullptr));
  });
}

void RegisterSystemCommands(GtkShell* shell, ipc::Dispatcher* d) {
  d->Register("get_folders", [shell](const ipc::Caller&, const Json&, ipc::Reply reply) {
    const AppFolders& f = shell->services().folders;
    reply(Json{{"app_data_dir", f.data}, {"app_log_dir", f.log}, {"app_config_dir", f.config},
               {"app_cache_dir", f.cache}, {"home_dir", f.home}});
  });
  d->Register("clipboard_write_text", [](const ipc::Caller&, const Json& args, ipc::Reply reply) {
    std::string text = Text(args, "text");
    // The length is given in bytes, as GTK expects, not in characters.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                           static_cast<gint>(text.size()));
    reply(Json(nullptr));
  });
  d->Register("clipboard_read_text", [](const ipc::Caller&, const Json&, ipc::Reply reply) {
    // The clipboard's text may arrive after this handler has returned, so the reply moves to the
    // heap. The callback takes ownership of it and answers null when the clipboard holds no text.
    auto* pending = new ipc::Reply(std::move(reply));
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<ipc::Reply> reply(static_cast<ipc::Reply*>(data));
          (*reply)(text ? Json(text) : Json(nullptr));
        },
        pending);
  });
  d->Register("open_url", [shell](const ipc::Caller&, const Json& args, ipc::Reply reply) {
    std::string url = Text(args, "url");
    if (!g_str_has_prefix(url.c_str(), "http://") && !g_str_has_prefix(url.c_str(), "https://")) {
      return reply(base::Error("only http and https links can be opened"));
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string text = std::string("failed to open link: ") + (error ? error->message : "unknown error");
      g_clear_error(&error);
      return reply(base::Error(text));
    }
    reply(Json(nullptr));
  });
  d->Register("exit", [shell](const ipc::Caller&, const Json& args, ipc::Reply reply) {
    // A code that is missing or not a number counts as 0.
    shell->Exit(Number(args, "code", 0), false);
  });
  d->Register("relaunch", [shell](const ipc::Caller&, const Json&, ipc::Reply reply) {
    shell->Exit(0, true);
  });
}

}  // namespace zorv::shell_platform::gtk
