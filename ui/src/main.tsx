import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { setupTranslations } from "./i18n/setup";
import "./index.css";

setupTranslations();
createRoot(document.getElementById("root")!).render(<App />);
