// Whether the user last used the keyboard or a pointer, so that a field can
// tell a focus by Tab from a focus by click.
let lastInput: "keyboard" | "pointer" = "pointer";
let installed = false;

function install() {
  if (installed || typeof document === "undefined") return;
  installed = true;
  document.addEventListener("keydown", () => (lastInput = "keyboard"), true);
  document.addEventListener("pointerdown", () => (lastInput = "pointer"), true);
}

install();

export const focusFromKeyboard = () => lastInput === "keyboard";
