// Starts the real Zorv under a private Xvfb display. Most tests put a
// stand-in program beside it as the backend (it only waits to be killed), so
// they can read the backend's arguments and environment without depending on
// the backend's start-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "xvfb/xvfb_session.h"

namespace zorv::shell_test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

// Gives each test its own display, program folder and home. A test calls UseBackend first, then
// Start, because the shell looks for its backend beside its own binary; after that it drives the
// shell through windows, keys and Evaluate. The home survives within a test, so a second Start
// finds what the first one saved.
class ShellWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.ok()) << "Xvfb could not be started";
    // The process id and the test name keep runs and tests from sharing settings or logs.
    root_ = fs::temp_directory_path() /
            ("zorv-window-test-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    // Blanks in the home folder check that folders reach the backend whole.
    fs::create_directories(root_ / "home dir");
    fs::copy_file(ZORV_SHELL_BIN, root_ / "bin" / "Zorv");
  }
  void TearDown() override {
    // zorv_ is null when the test failed before Start or had already reset it.
    if (HasFailure() && zorv_) {
      // What the shell said is the first thing to read when a test fails.
      for (const auto& line : zorv_->lines()) std::cerr << "Zorv: " << line << "\n";
    }
    // The process object goes first, since the folder removed next holds the program and the home
    // it uses.
    zorv_.reset();
    fs::remove_all(root_);
  }

  // The mode is set explicitly after the copy. Passing 0644 gives a file that exists but cannot be
  // executed, which is how a failed start is provoked.
  void UseBackend(const fs::path& program, fs::perms perms = fs::perms(0755)) {
    fs::copy_file(program, root_ / "bin" / "zorv-backend", fs::copy_options::overwrite_existing);
    fs::permissions(root_ / "bin" / "zorv-backend", perms);
  }

  void Start() {
    // Reset zorv_ before calling this a second time: the assignment constructs the new process
    // first and destroys the old object afterwards, so two shells could share one home.
    zorv_ = std::make_unique<ZorvProcess>(xvfb_.display(), root_ / "bin" / "Zorv", Home());
  }

  fs::path Home() const { return root_ / "home dir"; }
  std::string DataDir() const { return (Home() / ".local/share/app.zorv.desktop").string(); }
  std::string LogDir() const { return DataDir() + "/logs"; }
  std::string ConfigDir() const { return (Home() / ".config/app.zorv.desktop").string(); }

  // Looks through the shell's children for up to 300 rounds of 100 ms, about 30 seconds, and
  // returns -1 if no backend appears. The program name is checked because a child that has forked
  // but not yet called exec still shows its parent's command line.
  pid_t WaitForBackend() {
    for (int i = 0; i < 300; ++i) {
      for (pid_t child : ChildrenOf(zorv_->pid())) {
        auto cmdline = ProcList(child, "cmdline");
        if (!cmdline.empty() && cmdline[0].ends_with("/zorv-backend")) return child;
      }
      std::this_thread::sleep_for(100ms);
    }
    return -1;
  }

  // Returns once the page has drawn two more frames (for screenshots).
  void WaitForPaint() {
    // A frame callback runs before its frame is painted, so a single one would return too early;
    // the second one starts after the first frame.
    zorv_->Evaluate(
        "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1");
  }

  // A missing file gives an empty string. A check that something is absent from the log would then
  // pass, so pair it with a check for a line that must be there.
  std::string LogFile() {
    std::ifstream in(LogDir() + "/Zorv.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  XvfbServer xvfb_;
  fs::path root_;
  std::unique_ptr<ZorvProcess> zorv_;
};

TEST_F(ShellWindowTest, MainWindowBackendArgumentsTokenAndServerSettingsWithStandInBackend) {
  UseBackend(ZORV_STANDIN_BACKEND_BIN);
  Start();
  // The anchors keep titles such as "About Zorv" from counting as a main window.
  ASSERT_TRUE(WaitForWindows(xvfb_.display(), "^Zorv$", 1)) << "a window titled Zorv";
  auto windows = FindWindows(xvfb_.display(), "^Zorv$");
  auto name = RunTool(xvfb_.display(), {"xprop", "-id", windows[0], "WM_NAME"});
  ASSERT_TRUE(name.has_value());
  EXPECT_THAT(*name, HasSubstr("\"Zorv\""));
  auto geometry = RunTool(xvfb_.display(), {"xdotool", "getwindowgeometry", windows[0]});
  ASSERT_TRUE(geometry.has_value());
  EXPECT_THAT(*geometry, HasSubstr("1280x900"));

  pid_t backend = WaitForBackend();
  ASSERT_GT(backend, 0);
  auto cmdline = ProcList(backend, "cmdline");
  // The program name and five pairs of option and value make 11. Checking the count first makes
  // the index of the port below valid.
  ASSERT_EQ(cmdline.size(), 11u);
  std::string port = cmdline[2];
  // The port is picked at run time, so the observed value is put into the expected list and its
  // range is tested separately. Comparing whole lists also shows that a folder with a blank in its
  // name arrives as one argument.
  EXPECT_EQ(std::vector<std::string>(cmdline.begin() + 1, cmdline.end()),
            (std::vector<std::string>{"--port", port, "--app-data-dir", DataDir(), "--app-log-dir", LogDir(),
                                      "--app-config-dir", ConfigDir(), "--log-mode", "file"}));
  int port_number = std::stoi(port);
  EXPECT_GT(port_number, 0);
  EXPECT_LT(port_number, 65536);

  std::string token;
  std::vector<std::string> env = ProcList(backend, "environ");
  for (const auto& entry : env) {
    // 15 is the length of "ZORV_API_TOKEN=", so what remains is the bare token. Without the
    // variable the token stays empty and the length check fails.
    if (entry.starts_with("ZORV_API_TOKEN=")) token = entry.substr(15);
  }
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_THAT(env, Contains("WEBKIT_DISABLE_DMABUF_RENDERER=1"));
  // A process whose group id equals its own id leads that group, so a signal to the group reaches
  // it and its children but not the shell.
  EXPECT_EQ(getpgid(backend), backend) << "own process group";

  ASSERT_TRUE(zorv_->WaitForBridge());
  // Exceptions are turned off, so an answer that is not JSON, such as an error text, becomes a
  // discarded value and fails the next check with a message instead of throwing.
  auto settings = nlohmann::json::parse(zorv_->Evaluate("return await window.zorv.invoke('get_server_settings')"),
                                        nullptr, false);
  ASSERT_TRUE(settings.is_object()) << settings;
  EXPECT_EQ(settings["port"], port);
  EXPECT_EQ(settings["app_data_dir"], DataDir());
  EXPECT_EQ(settings["app_log_dir"], LogDir());
  EXPECT_EQ(settings["app_config_dir"], ConfigDir());
  EXPECT_EQ(settings["token"], token);
  EXPECT_EQ(zorv_->Evaluate("return await window.zorv.invoke('foo')"), "ERROR Error: command foo not found");

  // The log: to standard output and the file, the relay with its prefixes.
  ASSERT_TRUE(zorv_->WaitForLine("[SIDECAR_ERR]: stand-in backend stderr"));
  EXPECT_TRUE(zorv_->WaitForLine("[app][INFO] [SIDECAR_OUT]: stand-in backend ready"));
  std::string log = LogFile();
  // This line must be present, which also proves that the log was read; on an empty text the token
  // check after it would pass without meaning anything.
  EXPECT_THAT(log, HasSubstr("[app][INFO] Backend settings: ServerSettings { port: \"" + port + "\""));
  EXPECT_THAT(log, ::testing::Not(HasSubstr(token))) << "the token is never logged";

  // A person can look at the window.
  fs::create_directories(ZORV_TEST_ARTIFACTS);
  WaitForPaint();
  EXPECT_TRUE(RunTool(xvfb_.display(), {"import", "-window", "root",
                                        std::string(ZORV_TEST_ARTIFACTS) + "/zorv-main-window.png"}));

  zorv_->Terminate();
  // There is no waiting here, so the backend has to be gone by the time Terminate returns. The log
  // line then shows that it ended on the stop signal.
  EXPECT_FALSE(ProcessAlive(backend));
  EXPECT_THAT(LogFile(), HasSubstr("Sidecar process ended after the stop signal."));
}

TEST_F(ShellWindowTest, CtrlQAsksConfirmQuitAndYesEndsBothWithCodeZero) {
  UseBackend(ZORV_STANDIN_BACKEND_BIN);
  Start();
  ASSERT_TRUE(WaitForWindows(xvfb_.display(), "^Zorv$", 1));
  pid_t backend = WaitForBackend();
  ASSERT_GT(backend, 0);
  ASSERT_TRUE(zorv_->WaitForBridge());
  auto main_window = FindWindows(xvfb_.display(), "^Zorv$")[0];
  ASSERT_TRUE(SendKeys(xvfb_.display(), main_window, "ctrl+q"));
  ASSERT_TRUE(WaitForWindows(xvfb_.display(), "^Confirm Quit$", 1)) << "the quit question";
  // Pages and IPC keep running while the question is open.
  EXPECT_EQ(zorv_->Evaluate("return 1 + 1"), "2");
  // The keys go to the dialog's own window, where Alt+Y picks Yes by its mnemonic.
  auto dialog = FindWindows(xvfb_.display(), "^Confirm Quit$")[0];
  ASSERT_TRUE(SendKeys(xvfb_.display(), dialog, "alt+y"));
  auto code = zorv_->WaitForExit();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  // Allows the backend up to 50 rounds of 100 ms, about 5 seconds, to disappear after the shell
  // has exited.
  for (int i = 0; i < 50 && ProcessAlive(backend); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(ProcessAlive(backend));
}

TEST_F(ShellWindowTest, SecondWindowClosesWithoutQuestionLastWindowAsks) {
  UseBackend(ZORV_STANDIN_BACKEND_BIN);
  Start();
  ASSERT_TRUE(WaitForWindows(xvfb_.display(), "^Zorv$", 1));
  // The id is taken while there is just one window. Later the second one can be recognised only by
  // differing from it, as both have the same title.
  auto main_window = FindWindows(xvfb_.display(), "^Zorv$")[0];
  ASSERT_TRUE(SendKeys(xvfb_.display(), main_window, "ctrl+shift+n"));
  ASSERT_TRUE(WaitForWindows(xvfb_.display(), "^Zorv$", 2)) << "New Window";
  EXPECT_TRUE(zorv_->WaitForLine("New window created successfully"));
  std::string second;
  for (const auto& id : FindWindows(xvfb_.display(), "^Zorv$")) {
    if (id != main_window) second = id;
  }
  ASSERT_FALSE(second.empty());
  ASSERT_TRUE(SendKeys(xvfb_.display(), second, "ctrl+shift+w"));
  ASSERT_TRUE(WaitForWindows(xvfb_.display(), "^Zorv$", 1));
  EXPECT_TRUE(FindWindows(xvfb_.display(), "^Confirm Quit$").empty());
  // The count is logged before the window closes, so it is still 2 here and in the line after it.
  // The label main-1 shows that the key reached the second window and not the first.
  EXPECT_TRUE(zorv_->WaitForLine("Custom Close Window menu item clicked. Window count: 2, Window label: main-1"));
  EXPECT_TRUE(zorv_->WaitForLine("Not the last window (2 remaining) - allowing close"));

  // The last window asks; No keeps the application running.
  ASSERT_TRUE(SendKeys(xvfb_.display(), main_window, "ctrl+shift+w"));
  ASSERT_TRUE(WaitForWindows(xvfb_.display(), "^Confirm Quit$", 1));
  EXPECT_TRUE(zorv_->WaitForLine("Last window - showing confirmation dialog from menu handler"));
  ASSERT_TRUE(SendKeys(xvfb_.display(), FindWindows(xvfb_.display(), "^Confirm Quit$")[0], "alt+n"));
  EXPECT_TRUE(zorv_->WaitForLine("User answered: false"));
  EXPECT_EQ(zorv_->Evaluate("return 1 + 1"), "2") << "still running after the answer";
  // A wait of zero seconds merely asks whether the process has ended; no value means that it is
  // still running.
  EXPECT_FALSE(zorv_->WaitForExit(0s).has_value());
  EXPECT_EQ(FindWindows(xvfb_.display(), "^Zorv$").size(), 1u);
}

TEST_F(ShellWindowTest, ContextMenuItemEventThenMenuDidCloseAndNavigationStaysInTheApp) {
  UseBackend(ZORV_STANDIN_BACKEND_BIN);
  Start();
  ASSERT_TRUE(WaitForWindows(xvfb_.display(), "^Zorv$", 1));
  ASSERT_TRUE(zorv_->WaitForBridge());
  // Both listeners are registered before the menu opens, so no event can be missed, and one shared
  // array records their order. The call answers null while the menu is still open; the choice
  // arrives later as an event.
  EXPECT_EQ(zorv_->Evaluate(
                "window.__got = [];"
                "window.zorv.listen('menu-did-close', (p) => window.__got.push(['menu-did-close', p]));"
                "window.zorv.listen('root_context_menu_item_0', (p) => window.__got.push(['item', p]));"
                "return await window.zorv.invoke('plugin:context_menu|show_context_menu', {pos: {x: 100, y: 100},"
                " items: [{label: 'First', event: 'root_context_menu_item_0', payload: {n: 1}},"
                " {is_separator: true}, {label: 'Second', disabled: true}]})"),
            "null");
  // The menu is a popup window of its own, also named Zorv; it is there to
  // be clicked once it shows.
  bool menu_shown = false;
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       !menu_shown && std::chrono::steady_clock::now() < deadline;) {
    // Two matches are the main window and the popup. Clicking before the popup exists would hit
    // the page instead.
    menu_shown = FindWindows(xvfb_.display(), "^Zorv$").size() >= 2;
  }
  ASSERT_TRUE(menu_shown) << "the context menu";
  // The view sits below the menu bar at the window's origin (no window manager).
  ASSERT_TRUE(RunTool(xvfb_.display(), {"xdotool", "mousemove", "130", "140", "click", "1"}));
  std::string got;
  // Polls for the closing event because it is expected last: once it is there, the item's event
  // should be too. The exact comparison below then fails if either is missing, doubled or in the
  // wrong order.
  for (int i = 0; i < 50 && got.find("menu-did-close") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    got = zorv_->Evaluate("return window.__got");
  }
  EXPECT_EQ(got, R"([["item",{"n":1}],["menu-did-close",null]])");

  // Leaving zorv://localhost is refused.
  zorv_->Evaluate("location.href = 'https://zorv.example/'; return 1");
  // A navigation that must not happen gives nothing to wait for, so a fixed pause gives it time to
  // take effect if it were allowed.
  std::this_thread::sleep_for(1s);
  EXPECT_THAT(zorv_->Evaluate("return location.href"), HasSubstr("zorv://localhost/"));
}

// Copy, Paste and Select All are shown in the Edit menu but not bound, so
// the page's own fields get the keys; the shell's own accelerators are bound.
TEST_F(ShellWindowTest, EditKeysReachThePageAndCopyWorks) {
  UseBackend(ZORV_STANDIN_BACKEND_BIN);
  Start();
  ASSERT_TRUE(WaitForWindows(xvfb_.display(), "^Zorv$", 1));
  ASSERT_TRUE(zorv_->WaitForBridge());
  // The listener runs in the capture phase, before the field handles the key. Requiring a key name
  // of one character leaves out the press of Control itself, so two shortcuts give exactly two
  // entries.
  ASSERT_EQ(zorv_->Evaluate(
                "window.__keys = [];"
                "document.addEventListener('keydown', (e) => { if (e.ctrlKey && e.key.length === 1) window.__keys.push(e.key); }, true);"
                "const input = document.createElement('input');"
                "input.value = 'copy me'; input.style = 'position:fixed;top:0;left:0;z-index:99999';"
                "document.body.appendChild(input); input.focus(); input.select(); return 1"),
            "1");
  auto main_window = FindWindows(xvfb_.display(), "^Zorv$")[0];
  ASSERT_TRUE(SendKeys(xvfb_.display(), main_window, "ctrl+a"));
  ASSERT_TRUE(SendKeys(xvfb_.display(), main_window, "ctrl+c"));
  // Key events reach the page some time after they are sent, so this waits up to 100 times 50 ms
  // for both. It also makes sure that the copy key has arrived before the clipboard is read.
  EXPECT_EQ(zorv_->Evaluate("for (let i = 0; i < 100 && window.__keys.length < 2; i++) {"
                            "  await new Promise((r) => setTimeout(r, 50));"
                            "}"
                            "return window.__keys"),
            R"(["a","c"])");
  // The text is read through the shell rather than the page, so it must have reached the real
  // clipboard. The inner quotes are there because Evaluate gives back JSON.
  EXPECT_EQ(zorv_->Evaluate("return await window.zorv.invoke('clipboard_read_text')"), "\"copy me\"");
}

// With the real backend: the page reaches it over plain HTTP and WebSocket on
// 127.0.0.1 from its zorv://localhost origin, carrying the token.
TEST_F(ShellWindowTest, PageReachesRealBackendOverHttpAndWebSocket) {
  if (!fs::exists(ZORV_REAL_BACKEND_BIN)) GTEST_SKIP() << "zorv-backend is not built";
  UseBackend(ZORV_REAL_BACKEND_BIN);
  Start();
  ASSERT_TRUE(zorv_->WaitForBridge());
  // While the port is closed fetch throws and status stays 0, so the loop retries for about 20
  // seconds; an HTTP answer of whatever status ends it. The theme may not have been set yet, so
  // with the token the test asks just for something other than 401, and without it for exactly
  // 401. The WebSocket carries its token in the address because a page cannot add an Authorization
  // header to one.
  std::string script =
      "const s = await window.zorv.invoke('get_server_settings');"
      "const base = 'localhost:' + s.port;"
      "let status = 0;"
      "for (let i = 0; i < 100 && status === 0; i++) {"
      "  try { status = (await fetch('http://' + base + '/health')).status; }"
      "  catch (e) { await new Promise((r) => setTimeout(r, 200)); }"
      "}"
      "const api = (await fetch('http://' + base + '/api/ui-settings/global/theme',"
      "  {headers: {Authorization: 'Bearer ' + s.token}})).status;"
      "const noToken = (await fetch('http://' + base + '/api/ui-settings/global/theme')).status;"
      "const socket = await new Promise((resolve) => {"
      "  const ws = new WebSocket('ws://' + base + '/api/healthcheck?token=' + s.token);"
      "  ws.onopen = () => { ws.close(); resolve('open'); };"
      "  ws.onerror = () => resolve('error');"
      "});"
      "return [status, api !== 401, noToken, socket];";
  EXPECT_EQ(zorv_->Evaluate(script, 60s), "[200,true,401,\"open\"]");
  // Its ordinary start is no error: the banner and the note on console
  // logging are info, its records keep their own level.
  const std::string log = LogFile();
  // Returns the whole line around the first match, so the prefix can be checked together with the
  // text. On the first line there is no earlier line break and begin is 0. Without a match the
  // result is empty, which makes the HasSubstr checks below fail.
  auto line_with = [&](const std::string& needle) {
    const size_t at = log.find(needle);
    if (at == std::string::npos) return std::string();
    const size_t newline = log.rfind('\n', at);
    const size_t begin = newline == std::string::npos ? 0 : newline + 1;
    const size_t end = log.find('\n', at);
    return log.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  };
  EXPECT_THAT(line_with("https://"), HasSubstr("[app][INFO] [SIDECAR_OUT]: "));
  EXPECT_THAT(line_with("Console logging DISABLED"), HasSubstr("[app][INFO] [SIDECAR_ERR]: "));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("[ERROR]")));
  fs::create_directories(ZORV_TEST_ARTIFACTS);
  WaitForPaint();
  EXPECT_TRUE(RunTool(xvfb_.display(), {"import", "-window", "root",
                                        std::string(ZORV_TEST_ARTIFACTS) + "/zorv-with-backend.png"}));
}

// A change the page holds back for a quiet moment is stored when the
// application ends right after it: the shell waits for the page to send it.
TEST_F(ShellWindowTest, ExitRightAfterAChangeStoresItBeforeTheBackendStops) {
  if (!fs::exists(ZORV_REAL_BACKEND_BIN)) GTEST_SKIP() << "zorv-backend is not built";
  UseBackend(ZORV_REAL_BACKEND_BIN);
  Start();
  ASSERT_TRUE(zorv_->WaitForBridge());
  // The theme is written 300 ms after the toggle; the exit comes at once.
  EXPECT_EQ(zorv_->Evaluate("for (let i = 0; i < 600; i++) {"
                            "  const toggle = document.querySelector('button[aria-label=\"Toggle Theme\"]');"
                            "  if (toggle && !toggle.disabled) {"
                            "    toggle.click();"
                            "    setTimeout(() => window.zorv.invoke('exit'), 0);"
                            "    return 'toggled';"
                            "  }"
                            "  await new Promise((r) => setTimeout(r, 100));"
                            "}"
                            "return 'no theme toggle';",
                            90s),
            "\"toggled\"");
  auto code = zorv_->WaitForExit();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  // The first shell has to be gone before the second starts on the same home, so that the value
  // read below comes from storage and not from a running page.
  zorv_.reset();

  Start();
  ASSERT_TRUE(zorv_->WaitForBridge());
  // The backend is asked directly, since the page could show a theme that was never stored. In a
  // new home one toggle leads to light, so a lost change would not give this answer.
  EXPECT_EQ(zorv_->Evaluate("const s = await window.zorv.invoke('get_server_settings');"
                            "const base = 'http://localhost:' + s.port;"
                            "for (let i = 0; i < 100; i++) {"
                            "  try { if ((await fetch(base + '/health')).ok) break; } catch (e) {}"
                            "  await new Promise((r) => setTimeout(r, 200));"
                            "}"
                            "const answer = await fetch(base + '/api/ui-settings/global/theme',"
                            "  {headers: {Authorization: 'Bearer ' + s.token}});"
                            "return [answer.status, await answer.json()];",
                            60s),
            "[200,\"light\"]");
}

// The number of pixels of a colour in a picture of a window.
int PixelsOfColour(const std::string& display, const std::string& window, const std::string& colour,
                   const std::string& keep_as) {
  // A failed tool gives -1, which differs from 0 for a picture without the colour. The picture
  // stays at keep_as for a person to look at.
  if (!RunTool(display, {"import", "-window", window, keep_as})) return -1;
  // Pixels of other colours turn black first, then the wanted ones white, so the mean brightness
  // is their share of the picture. With 2500 matches in 100 by 100 pixels the mean is 0.25, and
  // 0.25 * 10000 gives 2500. The order matters: with white first, the next step would blacken
  // those pixels too. The colour must not be black, or the whole picture would count.
  auto count = RunTool(display, {"convert", keep_as, "-fill", "black", "+opaque", colour, "-fill", "white",
                                 "-opaque", colour, "-format", "%[fx:round(mean*w*h)]", "info:"});
  return count ? std::stoi(*count) : -1;
}

TEST_F(ShellWindowTest, WindowAndAboutDialogShowTheApplicationIcon) {
  UseBackend(ZORV_STANDIN_BACKEND_BIN);
  Start();
  ASSERT_TRUE(WaitForWindows(xvfb_.display(), "^Zorv$", 1));
  auto main_window = FindWindows(xvfb_.display(), "^Zorv$")[0];
  auto icon = RunTool(xvfb_.display(), {"xprop", "-id", main_window, "_NET_WM_ICON"});
  ASSERT_TRUE(icon.has_value());
  for (const char* size : {"Icon (32 x 32)", "Icon (128 x 128)"}) {
    EXPECT_THAT(*icon, HasSubstr(size));
  }

  // F10 opens the first menu, whose first item is About.
  ASSERT_TRUE(zorv_->WaitForBridge());
  ASSERT_TRUE(SendKeys(xvfb_.display(), main_window, "F10"));
  ASSERT_TRUE(SendKeys(xvfb_.display(), main_window, "Down"));
  ASSERT_TRUE(SendKeys(xvfb_.display(), main_window, "Return"));
  ASSERT_TRUE(WaitForWindows(xvfb_.display(), "^About Zorv$", 1)) << "the About dialog";
  auto about = FindWindows(xvfb_.display(), "^About Zorv$")[0];
  auto about_icon = RunTool(xvfb_.display(), {"xprop", "-id", about, "_NET_WM_ICON"});
  ASSERT_TRUE(about_icon.has_value());
  EXPECT_THAT(*about_icon, HasSubstr("Icon (128 x 128)"));
  // The logo is the icon at 128 pixels, most of it the icon's flat ground colour
  // (GTK's missing-image picture has none of it).
  fs::create_directories(ZORV_TEST_ARTIFACTS);
  // Until the dialog has painted its logo.
  int icon_pixels = -1;
  for (auto deadline = std::chrono::steady_clock::now() + 30s;
       icon_pixels <= 8000 && std::chrono::steady_clock::now() < deadline;) {
    icon_pixels = PixelsOfColour(xvfb_.display(), about, "#0e7490",
                                 std::string(ZORV_TEST_ARTIFACTS) + "/about-dialog.png");
  }
  EXPECT_GT(icon_pixels, 8000);
}

// The page tells the shell its theme; the next start paints in it before the
// page has read any setting (the stand-in backend never answers, so the page
// never does).
TEST_F(ShellWindowTest, NextStartPaintsInTheThemeThePageLastShowed) {
  UseBackend(ZORV_STANDIN_BACKEND_BIN);
  // Testing both themes matters because one of them could match the page's default and pass
  // without having been remembered. The home is kept between rounds, so dark also has to replace
  // the stored light.
  for (const std::string theme : {"light", "dark"}) {
    Start();
    ASSERT_TRUE(zorv_->WaitForBridge());
    EXPECT_EQ(zorv_->Evaluate("return await window.zorv.invoke('set_theme', {theme: '" + theme + "'})"), "null");
    zorv_->Terminate();
    zorv_.reset();

    Start();
    ASSERT_TRUE(zorv_->WaitForBridge());
    // The bridge can be ready before the document is parsed, when the body may not exist yet, so
    // the script first waits for DOMContentLoaded. It then compares the value handed to the page
    // with the class that really sets the look.
    EXPECT_EQ(zorv_->Evaluate("if (document.readyState === 'loading') {"
                              "  await new Promise((r) => addEventListener('DOMContentLoaded', r));"
                              "}"
                              "return [window.__zorvInitialTheme, document.body.classList.contains('dark')]"),
              "[\"" + theme + "\"," + (theme == "dark" ? "true" : "false") + "]")
        << theme;
    if (theme == "light") {
      fs::create_directories(ZORV_TEST_ARTIFACTS);
      EXPECT_TRUE(RunTool(xvfb_.display(), {"import", "-window", "root",
                                            std::string(ZORV_TEST_ARTIFACTS) + "/zorv-light-start.png"}));
    }
    // The rejection is turned into its message, so the wording can be compared. It is the same
    // text that ThemeMemory::Store gives for a refused theme.
    EXPECT_EQ(zorv_->Evaluate("return await window.zorv.invoke('set_theme', {theme: 'blue'}).catch((e) => e.message)"),
              "\"the theme must be light or dark\"");
    zorv_->Terminate();
    zorv_.reset();
  }
}

TEST_F(ShellWindowTest, BackendThatCannotStartEndsTheShellWithCodeOne) {
  UseBackend(ZORV_STANDIN_BACKEND_BIN, fs::perms(0644));  // not executable
  // The file is in place and just lacks the right to execute, so the failure comes from starting
  // it and not from finding it.
  Start();
  auto code = zorv_->WaitForExit(60s);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 1);
  // The expected text stops after the colon because the reason that follows is left open here.
  EXPECT_THAT(LogFile(), HasSubstr("[app][ERROR] Failed to spawn sidecar process: "));
}

}  // namespace
}  // namespace zorv::shell_test
