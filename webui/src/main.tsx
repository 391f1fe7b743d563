import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "@/app/App";
import { installContextMenuGuard } from "@/lib/contextMenu";
import { locale } from "@/lib/locale";
import "./index.css";

document.documentElement.lang = locale;
installContextMenuGuard();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
