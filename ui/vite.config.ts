import { defineConfig } from "vitest/config";

// Two pages: the main window's page with its script bundle, and the splash page, which has none.
// JSX uses the automatic runtime (tsconfig "jsx": "react-jsx").
export default defineConfig({
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: { index: "index.html", splashscreen: "splashscreen.html" },
      // File-name tags of letters and digits only (the default set also has "-" and "_").
      output: { hashCharacters: "base36" },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
