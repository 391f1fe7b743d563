// The least a React page does before it shows something: the floor under the
// web UI's first screen (bench/first-screen.mjs).
import { createRoot } from "react-dom/client";

createRoot(document.getElementById("root")).render(<h1>Manage Connections</h1>);
