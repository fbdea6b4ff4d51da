import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { setupTranslations } from "../i18n/setup";
import { IDLE_PROGRESS, isBusy, type Status } from "../status/types";
import { StatusPanel } from "./StatusPanel";

beforeAll(() => setupTranslations("en"));
afterEach(cleanup);

function renderPanel(status: Status, extra: { isLaunching?: boolean; hasConfig?: boolean; countdown?: number } = {}) {
  const actions = { onPlay: vi.fn(), onRepatch: vi.fn(), onConfig: vi.fn() };
  render(
    <StatusPanel
      status={status}
      progress={{ ...IDLE_PROGRESS, percent: 150 }}
      errorMessage=""
      countdown={extra.countdown ?? null}
      isPatching={isBusy(status)}
      isLaunching={extra.isLaunching ?? false}
      hasConfig={extra.hasConfig ?? true}
      {...actions}
    />,
  );
  return actions;
}

describe("StatusPanel", () => {
  it.each<[Status, boolean, "onPlay" | "onRepatch" | null]>([
    ["idle", false, "onPlay"],
    ["complete", false, "onPlay"],
    ["error", false, "onRepatch"],
    ["waiting_for_game", false, null],
    ["checking", false, null],
    ["downloading", false, null],
    ["complete", true, null],
  ])("a play click in %s (launching %s) calls %s", (status, isLaunching, expected) => {
    const actions = renderPanel(status, { isLaunching });
    fireEvent.click(screen.getByTestId("play-button"));
    expect(actions.onPlay).toHaveBeenCalledTimes(expected === "onPlay" ? 1 : 0);
    expect(actions.onRepatch).toHaveBeenCalledTimes(expected === "onRepatch" ? 1 : 0);
  });

  it("draws the play button by its state", () => {
    renderPanel("waiting_for_game");
    const button = screen.getByTestId("play-button");
    expect(button.style.transform).toBe("scale(0.98)");
    expect(screen.queryAllByTestId("play-pulse")).toHaveLength(0);
    expect(button.style.cursor).toBe("pointer");
    cleanup();
    renderPanel("checking");
    expect(screen.getByTestId("play-button").style.cursor).toBe("not-allowed");
    cleanup();
    renderPanel("complete", { countdown: 7 });
    const ready = screen.getByTestId("play-button");
    expect(ready.textContent).toBe("START GAME (7)");
    // The glow's two layers, at rest: the resting glow shown, the pulse's height hidden.
    expect(screen.getAllByTestId("play-pulse").map((layer) => [layer.style.boxShadow, layer.style.opacity])).toEqual([
      ["0 0 20px rgba(212,168,75,0.2)", "1"],
      ["0 0 35px rgba(212,168,75,0.35)", "0"],
    ]);
    expect(ready.style.transform).toBe("scale(1)");
  });

  it("fills the bar at most to the end", () => {
    renderPanel("downloading");
    expect(screen.getByTestId("bar-fill").style.width).toBe("100%");
  });

  it("enables the settings button only with the configuration program", () => {
    const withConfig = renderPanel("idle", { hasConfig: true });
    fireEvent.click(screen.getByRole("button", { name: "Game Settings" }));
    expect(withConfig.onConfig).toHaveBeenCalledTimes(1);
    cleanup();
    const without = renderPanel("idle", { hasConfig: false });
    const button = screen.getByRole("button", { name: "Game Settings" });
    expect(button).toHaveProperty("disabled", true);
    fireEvent.click(button);
    expect(without.onConfig).not.toHaveBeenCalled();
  });

  it.each([true, false])("shows the settings tooltip in the page's own style (settings program %s)", (hasConfig) => {
    renderPanel("idle", { hasConfig });
    const button = screen.getByRole("button", { name: "Game Settings" });
    expect(button.hasAttribute("title")).toBe(false); // no tooltip of the web view's own
    expect(screen.queryByRole("tooltip")).toBeNull();

    fireEvent.mouseEnter(screen.getByTestId("settings-slot"));
    const tooltip = screen.getByRole("tooltip");
    expect(tooltip.textContent).toBe("Game Settings");
    const look = tooltip.style;
    expect([look.backgroundColor, look.border, look.borderRadius, look.padding, look.fontSize, look.color]).toEqual([
      "rgb(26, 20, 16)",
      "1px solid rgb(74, 56, 40)",
      "4px",
      "3px 8px",
      "11px",
      "rgb(155, 136, 115)",
    ]);
    expect([look.whiteSpace, look.zIndex, look.pointerEvents, look.bottom]).toEqual([
      "nowrap",
      "300",
      "none",
      "calc(100% + 8px)",
    ]);
    fireEvent.mouseLeave(screen.getByTestId("settings-slot"));
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("sets a label too long for the button smaller, so that it stays on one line", () => {
    // Stand-in layout: the button is 241 px wide with 6 px padding on each side; its label is
    // as wide as 12 of its font sizes, plus the padding.
    const sizes = {
      clientWidth: { get: () => 241, configurable: true },
      scrollWidth: {
        configurable: true,
        get(this: HTMLElement) {
          const label = (this.textContent ?? "").length > 12 ? 12 : 9;
          return label * parseFloat(this.style.fontSize) + 12;
        },
      },
    };
    Object.defineProperties(HTMLElement.prototype, sizes);
    try {
      renderPanel("complete", { countdown: 10 }); // "START GAME (10)": 12 sizes wide at most
      const button = screen.getByTestId("play-button");
      expect(button.style.whiteSpace).toBe("nowrap");
      expect(parseFloat(button.style.fontSize)).toBeCloseTo((20 * 229) / 240, 0);
      cleanup();
      renderPanel("error"); // "RETRY" fits at 20 px
      expect(screen.getByTestId("play-button").style.fontSize).toBe("20px");
    } finally {
      for (const name of Object.keys(sizes)) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
    }
  });
});
