import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { loadFonts } from "./fonts/loadFonts";
import { setupTranslations } from "./i18n/setup";
import "./index.css";

void loadFonts();
setupTranslations();
createRoot(document.getElementById("root")!).render(<App />);
