import { defineConfig } from "vitest/config";

// Two pages: the main window's page with its script bundle, and the splash page, which has none.
// JSX uses the automatic runtime (tsconfig "jsx": "react-jsx").
export default defineConfig({
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    // Font files stay files of their own: the page reads them with fetch() (see src/fonts/).
    assetsInlineLimit: 0,
    rolldownOptions: {
      input: { index: "index.html", splashscreen: "splashscreen.html" },
      // File-name tags of letters and digits only (the default set also has "-" and "_").
      output: { hashCharacters: "base36" },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/warmUp.tsx"],
    // On a busy machine the first render of a file compiles React and the page's modules,
    // which can take seconds: the warm-up carries that cost in its own, larger budget,
    // and no single test is cut short by a slow machine.
    hookTimeout: 120_000,
    testTimeout: 30_000,
  },
});
