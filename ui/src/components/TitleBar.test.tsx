import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import i18next from "i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setupTranslations } from "../i18n/setup";
import { FakeShell } from "../test/fakeShell";
import { NavBar } from "./NavBar";
import { TitleBar } from "./TitleBar";

let shell: FakeShell;
beforeEach(() => {
  setupTranslations("en");
  localStorage.clear();
  shell = new FakeShell().install();
});
afterEach(cleanup);

describe("TitleBar", () => {
  it.each([
    ["live", null, null],
    ["", null, null],
    ["beta", "BETA", "rgb(58, 126, 196)"],
    ["dev", "DEV", "rgb(196, 64, 64)"],
    ["staging", "STAGING", "rgb(122, 97, 85)"],
  ])("channel %j shows badge %s", async (channel, text, colour) => {
    shell.handlers.get_update_channel = () => channel;
    render(<TitleBar />);
    await act(async () => {});
    const badge = screen.queryByTestId("channel-badge");
    expect(badge?.textContent ?? null).toBe(text);
    expect(badge?.style.background ?? null).toBe(colour);
  });

  it("marks the drag strip and asks the shell to minimise and close", async () => {
    render(<TitleBar />);
    expect(document.querySelectorAll("[data-brask-drag-region]")).toHaveLength(2);
    fireEvent.click(screen.getByLabelText("Minimise"));
    fireEvent.click(screen.getByLabelText("Close"));
    expect(shell.names()).toContain("plugin:window|minimize");
    expect(shell.names()).toContain("plugin:window|close");
  });
});

describe("NavBar", () => {
  it("opens the maker's addresses", () => {
    render(<NavBar />);
    fireEvent.click(screen.getByText("Register"));
    fireEvent.click(screen.getByText("Discord"));
    const opened = shell.calls.filter((call) => call.name === "plugin:shell|open").map((call) => call.args.path);
    expect(opened).toEqual(["https://brask.example/register", "https://discord.example/brask"]);
  });

  it("switches the language from the flag strip and remembers it", () => {
    render(<NavBar />);
    const strip = screen.getByTestId("language-strip");
    expect(strip.style.maxWidth).toBe("0px");
    fireEvent.click(screen.getByAltText("en"));
    expect(strip.style.maxWidth).toBe("300px");
    expect(screen.queryByAltText("en")).not.toBeNull();

    fireEvent.mouseEnter(screen.getByAltText("hu").parentElement!);
    expect(screen.getByRole("tooltip").textContent).toBe("Magyar");
    fireEvent.click(screen.getByAltText("hu"));
    expect(i18next.language).toBe("hu");
    expect(localStorage.getItem("app_lang")).toBe("hu");
    expect(screen.getByText("Regisztráció")).toBeTruthy();
    expect(strip.style.maxWidth).toBe("0px");
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("closes the strip on a press outside without a change, the drag strip included", () => {
    // The page interface takes presses on the drag strip for itself at the document.
    const takeDragPress = (event: MouseEvent) => {
      if ((event.target as Element).hasAttribute("data-brask-drag-region")) event.stopImmediatePropagation();
    };
    document.addEventListener("mousedown", takeDragPress, true);
    const dragStrip = document.body.appendChild(document.createElement("div"));
    dragStrip.setAttribute("data-brask-drag-region", "");
    try {
      render(<NavBar />);
      for (const outside of [document.body, dragStrip]) {
        fireEvent.click(screen.getByAltText("en"));
        expect(screen.getByTestId("language-strip").style.maxWidth).not.toBe("0px");
        fireEvent.mouseDown(outside);
        expect(screen.getByTestId("language-strip").style.maxWidth).toBe("0px");
      }
      expect(i18next.language).toBe("en");
      expect(localStorage.getItem("app_lang")).toBeNull();
    } finally {
      document.removeEventListener("mousedown", takeDragPress, true);
      dragStrip.remove();
    }
  });
});
