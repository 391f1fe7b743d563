// A fake desktop-shell bridge (window.zorv), installed before any page script
// runs. It answers like the shell and reports every call to the test.

const SHOW_MENU = "plugin:context_menu|show_context_menu";
const MENU_ITEM_EVENT = /_context_menu_item_\d+$/;

// Calls the page made to the shell, in order; waiters are told of each new one.
export class ShellCalls {
  constructor() {
    this.calls = [];
    this.waiters = [];
  }

  record(call) {
    this.calls.push(call);
    this.waiters = this.waiters.filter((w) => {
      if (call.command !== w.command || !w.match(call)) return true;
      w.resolve(call);
      return false;
    });
  }

  of(command) {
    return this.calls.filter((c) => c.command === command);
  }

  // The first call of `command` that matches, waiting for it if it has not come yet.
  first(command, match = () => true) {
    const found = this.calls.find((c) => c.command === command && match(c));
    if (found) return Promise.resolve(found);
    return new Promise((resolve) => this.waiters.push({ command, match, resolve }));
  }
}

// The fake shell of one browser context. `settings` describe the backend the
// shell would have started; with `holdServerSettings` the page gets the backend's
// address only once the test calls releaseServerSettings(page).
export class FakeShell {
  constructor(settings) {
    this.settings = settings;
    this.calls = new ShellCalls();
  }

  async installInto(context) {
    await context.exposeBinding("__zorvShellCall", (_source, call) => this.calls.record(call));
    await context.addInitScript({ content: bridgeScript(this.settings) });
  }

  // Delivers a shell event to the page. A native menu's item is chosen through
  // the menu (menuAfter), which also reports the menu's close as the shell does.
  emit(page, event, payload = null) {
    if (MENU_ITEM_EVENT.test(event)) throw new Error(`${event} is a native menu's item: choose it through shell.menuAfter(...).choose(label)`);
    return page.evaluate(([e, p]) => window.__zorvEmit(e, p), [event, payload]);
  }

  // The native menu the page shows once `open` (such as a right click) is done:
  // its items, and the user's answers to it. The shell shows one menu at a
  // time; pressing the page anywhere closes the open one, as the user's click
  // beside a menu does.
  async menuAfter(page, open) {
    const shown = this.calls.of(SHOW_MENU).length;
    await open();
    const call = await this.calls.first(SHOW_MENU, (c) => this.calls.of(SHOW_MENU).indexOf(c) >= shown);
    const items = call.args.items;
    const item = (label) => {
      const found = items.find((i) => i.label === label);
      if (!found) throw new Error(`no item "${label}" in the menu: ${items.map((i) => i.label).join(", ")}`);
      return found;
    };
    return {
      items,
      labels: items.map((i) => (i.is_separator ? "---" : i.label)),
      item,
      // The shell emits the item's event, then, one turn later, "menu-did-close".
      choose: (label) => page.evaluate((event) => window.__zorvChooseMenuItem(event), item(label).event),
      // Escape: only "menu-did-close".
      dismiss: () => page.evaluate(() => window.__zorvCloseMenu()),
    };
  }

  // Makes the shell answer `command` with `value` from now on (see the answers below).
  setAnswer(page, command, value) {
    return page.evaluate(([c, v]) => window.__zorvSetAnswer(c, v), [command, value]);
  }

  // Keeps the answers to `command` back, as a question the user has not yet
  // answered, until answerHeld gives them.
  holdAnswers(page, command) {
    return page.evaluate((c) => window.__zorvHoldAnswers(c), command);
  }

  // Answers the held calls of `command` with `value`; later calls get the usual answer.
  answerHeld(page, command, value) {
    return page.evaluate(([c, v]) => window.__zorvAnswerHeld(c, v), [command, value]);
  }

  // Files dragged from the desktop over the window and dropped onto it (or the drag
  // cancelled), as the shell reports them.
  async dragFiles(page, paths, { label = "main", cancel = false } = {}) {
    await this.emit(page, "window://file-drop", { type: "hover", paths: [], label });
    return this.emit(page, "window://file-drop", cancel ? { type: "cancel", paths: [], label } : { type: "drop", paths, label });
  }

  // The window minimised or hidden: its page is told it is hidden and lives on.
  hideWindow(page) {
    return page.evaluate(() => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
      Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
      document.dispatchEvent(new Event("visibilitychange"));
    });
  }

  // The window closed as the shell closes it: the page is asked to send what it
  // holds and its answer awaited (the shell waits a short while at most; here
  // the page answers in time), then the window goes.
  async closeWindow(page) {
    await page.evaluate(() => window.__zorvBeforeClose?.());
    await page.close({ runBeforeUnload: true });
  }

  releaseServerSettings(page) {
    return page.evaluate(() => window.__zorvReleaseServerSettings());
  }
}

function bridgeScript(settings) {
  return `(() => {
    const settings = ${JSON.stringify(settings)};
    const listeners = new Map();
    let title = "Zorv";
    let releaseServerSettings;
    const serverSettingsReleased = settings.holdServerSettings
      ? new Promise((resolve) => (releaseServerSettings = resolve))
      : Promise.resolve();
    window.__zorvReleaseServerSettings = () => releaseServerSettings?.();
    const never = () => new Promise(() => {});
    const folders = {
      app_data_dir: settings.dir + "/data",
      app_log_dir: settings.logDir,
      app_config_dir: settings.dir + "/config",
    };
    const overrides = {};
    window.__zorvSetAnswer = (command, value) => { overrides[command] = value; };
    // The calls of each held command waiting for their answer.
    const held = new Map();
    window.__zorvHoldAnswers = (command) => held.set(command, []);
    window.__zorvAnswerHeld = (command, value) => {
      const waiting = held.get(command) ?? [];
      held.delete(command);
      for (const answer of waiting) answer(value);
    };
    const emit = (event, payload) => {
      for (const h of [...(listeners.get(event) ?? [])]) h(payload);
    };
    // The items of the native menu on screen; undefined while none is.
    let openMenu;
    const findItem = (items, event) => {
      for (const item of items ?? []) {
        const found = item.event === event ? item : findItem(item.subitems, event);
        if (found) return found;
      }
    };
    const closeMenu = () => {
      if (openMenu === undefined) return;
      openMenu = undefined;
      emit("menu-did-close", null);
    };
    window.__zorvCloseMenu = closeMenu;
    // A press beside a native menu closes it before the page sees the press.
    window.addEventListener("pointerdown", closeMenu, true);
    window.__zorvChooseMenuItem = async (event) => {
      const item = findItem(openMenu, event);
      if (!item) throw new Error("no native menu is open with an item of the event " + event);
      if (item.disabled) throw new Error("a disabled item cannot be chosen: " + item.label);
      openMenu = undefined;
      emit(event, item.payload ?? null);
      // The shell reports the close one turn of its main loop after the choice.
      await new Promise((resolve) => setTimeout(resolve, 0));
      emit("menu-did-close", null);
    };
    const answers = {
      get_server_settings: async () => {
        await serverSettingsReleased;
        return { port: String(settings.port), token: settings.token, ...folders };
      },
      get_folders: async () => ({ ...folders, app_cache_dir: settings.dir + "/cache", home_dir: settings.dir }),
      window_set_title: async (a) => { title = a.title; return null; },
      set_theme: async () => null,
      window_get_info: async () => ({ label: "main", title }),
      window_list: async () => [{ label: "main", title }],
      window_focus_by_title: async (a) => a.title === title,
      window_create: async () => null,
      exit: () => never(),
      relaunch: () => never(),
      clipboard_write_text: async () => null,
      open_url: async () => null,
      dialog_open: async () => overrides.dialog_open ?? null,
      dialog_save: async () => overrides.dialog_save ?? null,
      // A question is answered "Cancel" unless the test set another answer.
      dialog_ask: async () => overrides.dialog_ask ?? false,
      write_text_file: async () => null,
      // An update check answers as the shell does, with its events.
      updater_check: async () => {
        const answer = overrides.updater_check ?? { available: false };
        if (answer.error) {
          emit("updater://status", { status: "ERROR", error: answer.error });
          throw new Error(answer.error);
        }
        if (answer.available) emit("updater://update-available", { version: answer.version ?? "", notes: "", pub_date: "" });
        else emit("updater://status", { status: "UPTODATE" });
        return answer;
      },
      updater_install: async () => {
        emit("updater://status", { status: "PENDING" });
        const answer = overrides.updater_install ?? { status: "DONE" };
        emit("updater://status", answer);
        if (answer.status === "ERROR") throw new Error("install failed");
        return null;
      },
      "plugin:context_menu|show_context_menu": async (a) => {
        if (openMenu !== undefined) throw new Error("a native menu is already open");
        openMenu = a.items;
        return null;
      },
    };
    window.zorv = {
      invoke(command, args = {}) {
        window.__zorvShellCall({ command, args: JSON.parse(JSON.stringify(args)) });
        const answer = answers[command];
        if (!answer) return Promise.reject(new Error("command " + command + " not found"));
        if (held.has(command)) return new Promise((resolve) => held.get(command).push(resolve));
        return Promise.resolve().then(() => answer(args));
      },
      listen(event, handler) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event).add(handler);
        return () => listeners.get(event)?.delete(handler);
      },
    };
    window.__zorvEmit = emit;
  })();`;
}
