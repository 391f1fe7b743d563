// What moved the focus last: the keyboard, a pointer, or code (a focus with no
// user input since the one before), so that a field can tell a focus by Tab
// from one by click, and leave alone what code set up before it focused.
type FocusSource = "keyboard" | "pointer" | "code";
let lastInput: FocusSource = "pointer";
let installed = false;

// A press counts for the focus it moves, made while it is handled (a label's
// click included), and for no later one: a press on a menu item that opens a
// form moves no focus, and the form's focus by code comes after.
function endPress() {
  setTimeout(() => {
    if (lastInput === "pointer") lastInput = "code";
  });
}

function install() {
  if (installed || typeof document === "undefined") return;
  installed = true;
  document.addEventListener("keydown", () => (lastInput = "keyboard"), true);
  document.addEventListener("pointerdown", () => (lastInput = "pointer"), true);
  document.addEventListener("pointerup", endPress, true);
  document.addEventListener("pointercancel", endPress, true);
  // Last in the focus's path, after the fields' own handlers: a focus uses up
  // the input that moved it.
  document.addEventListener("focusin", () => (lastInput = "code"));
}

install();

export const focusSource = (): FocusSource => lastInput;
