// What moved the focus last: the keyboard, a pointer, or code (a focus with no
// user input since the one before), so that a field can tell a focus by Tab
// from one by click, and leave alone what code set up before it focused.
type FocusSource = "keyboard" | "pointer" | "code";
let lastInput: FocusSource = "pointer";
let installed = false;

function install() {
  if (installed || typeof document === "undefined") return;
  installed = true;
  document.addEventListener("keydown", () => (lastInput = "keyboard"), true);
  document.addEventListener("pointerdown", () => (lastInput = "pointer"), true);
  // Last in the focus's path, after the fields' own handlers: a focus uses up
  // the input that moved it.
  document.addEventListener("focusin", () => (lastInput = "code"));
}

install();

export const focusSource = (): FocusSource => lastInput;
