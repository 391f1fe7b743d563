// Evaluated before everything else in the bundle: see earlyHealthSocket.ts.
import "@/features/health";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "@/app/App";
import { installContextMenuGuard } from "@/lib/contextMenu";
import { writeHeldChangesWhenLeaving } from "@/lib/pendingWrites";
import "./index.css";

installContextMenuGuard();
writeHeldChangesWhenLeaving();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
