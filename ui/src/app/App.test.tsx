import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setupTranslations } from "../i18n/setup";
import { FakeShell, hang } from "../test/fakeShell";
import { App } from "./App";
import { FRAME_MS } from "../motion/keyframes";

let shell: FakeShell;

beforeAll(() => {
  document.title = "Brask";
  setupTranslations("en");
});

beforeEach(() => {
  vi.useFakeTimers();
  shell = new FakeShell().install();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__BRASK__;
});

/** Lets timers and answered promises run, as the page would meanwhile. */
const pass = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

const progress = (status: string, extra: object = {}) => ({
  status,
  current_file: "",
  files_total: 10,
  files_done: 0,
  bytes_downloaded: 0,
  bytes_total: 0,
  speed_bps: 0,
  percent: 0,
  eta_seconds: 0,
  ...extra,
});

async function start() {
  render(<App />);
  await pass();
}

const statusText = () => screen.getByTestId("status-text").textContent;
const playButton = () => screen.getByTestId("play-button");
const settingsButton = () => screen.getByRole("button", { name: "Game Settings" });

/** Tells the page that its window was hidden or shown again, as the web view does. */
function setWindowShown(shown: boolean) {
  Object.defineProperty(document, "visibilityState", { value: shown ? "visible" : "hidden", configurable: true });
  act(() => {
    document.dispatchEvent(new Event("visibilitychange"));
  });
}

/** Drives a run that downloads: the events of start_patching. */
async function downloadRun() {
  act(() => shell.emit("patch-progress", progress("checking")));
  act(() => shell.emit("patch-progress", progress("downloading", { bytes_total: 100, speed_bps: 2_000 })));
  act(() => shell.emit("patch-progress", progress("complete", { percent: 100 })));
  await pass();
}

describe("App start-up", () => {
  it("registers its listeners before the first fetch and patches an installed, closed game", async () => {
    await start();
    const names = shell.names();
    const fetchAt = names.indexOf("fetch_remote_config");
    expect(names.filter((name, index) => name === "plugin:event|listen" && index < fetchAt)).toHaveLength(2);
    expect(names.indexOf("fetch_news")).toBeLessThan(fetchAt);
    expect(shell.count("start_patching")).toBe(1);
    expect(shell.logLines()).toEqual([
      "3 Self-update: checking on 'live' channel",
      "3 Self-update: up-to-date or unavailable",
      "3 handlePatch: installed=true, running=false",
    ]);
    expect(statusText()).toBe("Checking files...");
    expect(playButton().textContent).toBe("UPDATING...");

    expect(shell.count("close_splashscreen")).toBe(0);
    await pass(1_000);
    expect(shell.count("close_splashscreen")).toBe(1);
  });

  it("installs a game that is missing without asking whether it runs", async () => {
    shell.handlers.is_game_installed = () => false;
    await start();
    expect(shell.count("is_game_running")).toBe(0);
    expect(shell.count("start_patching")).toBe(1);
    expect(shell.logLines()).toContain("3 handlePatch: installed=false, running=false");
  });

  it("gives a hanging update check five seconds, then patches", async () => {
    shell.handlers.run_update_check = hang;
    await start();
    await pass(4_999);
    expect(shell.count("is_game_installed")).toBe(0);
    await pass(1);
    expect(shell.logLines()).toEqual([
      "3 Self-update: checking on 'live' channel",
      "4 Self-update: timed out after 5s, skipping",
      "3 Self-update: up-to-date or unavailable",
      "3 handlePatch: installed=true, running=false",
    ]);
    expect(shell.count("start_patching")).toBe(1);
  });

  it("logs a failed update check and patches", async () => {
    shell.fail("run_update_check", "update feed unreachable");
    await start();
    expect(shell.logLines().slice(0, 2)).toEqual([
      "3 Self-update: checking on 'live' channel",
      "4 Self-update failed: update feed unreachable",
    ]);
    expect(shell.count("start_patching")).toBe(1);
  });

  it("relaunches after an installed update instead of patching", async () => {
    shell.handlers.run_update_check = () => "0.3.0";
    await start();
    expect(shell.logLines()).toContain("3 Updated to v0.3.0, relaunching");
    expect(shell.count("plugin:process|restart")).toBe(1);
    expect(shell.count("is_game_installed")).toBe(0);
  });
});

describe("App with a running game", () => {
  beforeEach(() => {
    shell.handlers.is_game_running = () => true;
  });

  it("offers the start when nothing needs an update", async () => {
    await start();
    expect(shell.logLines()).toContain("3 handlePatch: pre-flight check returned 0 files needing update");
    expect(statusText()).toBe("All files up to date!");
    expect(playButton().textContent).toBe("START GAME");
    await pass(20_000);
    expect(shell.count("launch_game")).toBe(0);
    expect(shell.count("plugin:notification|notify")).toBe(0);
    expect(shell.count("start_patching")).toBe(0);
  });

  it("waits for the game to close, then patches", async () => {
    shell.handlers.check_for_updates = () => 3;
    await start();
    expect(shell.logLines()).toContain("3 handlePatch: pre-flight check returned 3 files needing update");
    expect(statusText()).toBe("Waiting for game to close...");
    fireEvent.click(playButton());
    expect(shell.count("launch_game")).toBe(0);

    await pass(3_000);
    expect(shell.count("is_game_running")).toBe(2);
    expect(shell.count("start_patching")).toBe(0);
    shell.handlers.is_game_running = () => false;
    await pass(3_000);
    expect(shell.count("start_patching")).toBe(1);
    expect(statusText()).toBe("Checking files...");
    await pass(9_000);
    expect(shell.count("is_game_running")).toBe(3);
  });

  it("shows a refused run from the poll, though handlePatch only logs it", async () => {
    shell.handlers.check_for_updates = () => 3;
    shell.fail("start_patching", "Patching already in progress.");
    await start();
    shell.handlers.is_game_running = () => false;
    await pass(3_000);
    expect(statusText()).toBe("Patching already in progress.");
    expect(playButton().textContent).toBe("RETRY");
  });
});

describe("App failures", () => {
  it("only logs a refusal because a run is already under way", async () => {
    shell.fail("start_patching", "Patching already in progress.");
    await start();
    expect(shell.logLines()).toContain("4 handlePatch error: Patching already in progress.");
    expect(statusText()).toBe("Checking files...");
  });

  it("shows any other failure and retries with the play button", async () => {
    shell.fail("is_game_installed", "cannot read the installation folder");
    await start();
    expect(shell.logLines()).toContain("4 handlePatch error: cannot read the installation folder");
    expect(statusText()).toBe("cannot read the installation folder");
    expect(screen.getByTestId("bar-label").textContent).toBe("Error occurred");

    shell.handlers.is_game_installed = () => true;
    fireEvent.click(playButton());
    await pass();
    expect(shell.count("start_patching")).toBe(1);
    expect(statusText()).toBe("Checking files...");
  });

  // A configuration missed at start-up names the game, the delete list and the news.
  it.each([
    ["answers", () => null],
    ["fails again", () => Promise.reject("error sending request")],
  ])("fetches the remote configuration again before a retry patches, when the fetch %s", async (_, fetch) => {
    shell.fail("start_patching", "Failed to fetch file manifest: connection refused");
    await start();
    expect(shell.count("fetch_remote_config")).toBe(1);
    expect(playButton().textContent).toBe("RETRY");

    shell.handlers.fetch_remote_config = fetch;
    shell.handlers.start_patching = () => null;
    const before = shell.names().length;
    fireEvent.click(playButton());
    fireEvent.click(playButton());
    await pass();
    const retry = shell.names().slice(before).filter((name) => name !== "plugin:log|log");
    expect(retry).toEqual(["fetch_remote_config", "is_game_installed", "is_game_running", "start_patching"]);
    expect(statusText()).toBe("Checking files...");
  });
});

describe("App settings action", () => {
  it("shows a failed start of the settings program and leaves the state as it was", async () => {
    await start();
    act(() => shell.emit("patch-progress", progress("complete", { percent: 100 })));
    await pass();
    expect(statusText()).toBe("All files up to date!");
    shell.fail("launch_config", "config.exe could not be started");
    fireEvent.click(settingsButton());
    await pass();
    expect(shell.count("launch_config")).toBe(1);
    expect(statusText()).toBe("config.exe could not be started");
    expect(screen.getByTestId("status-text").style.color).toBe("rgb(196, 64, 64)");
    // The state is unchanged: no retry, the game can still be started.
    expect(playButton().textContent).toBe("START GAME");
    expect(screen.getByTestId("bar-label").textContent).toBe("100%");
    expect(shell.count("start_patching")).toBe(1);

    // A later success changes nothing; a game start clears the text.
    shell.handlers.launch_config = () => null;
    fireEvent.click(settingsButton());
    await pass();
    expect(statusText()).toBe("config.exe could not be started");
    fireEvent.click(playButton());
    await pass();
    expect(statusText()).toBe("All files up to date!");
  });
});

describe("App while its window is hidden", () => {
  afterEach(() => setWindowShown(true));

  it("holds its glows still while hidden and lets them go on when shown", async () => {
    await start();
    const glow = () => screen.getAllByTestId("logo-layer").map((layer) => layer.style.opacity);
    const seen = new Set<string>();
    for (let step = 0; step < 12; step++) {
      await pass(FRAME_MS);
      seen.add(glow().join());
    }
    expect(seen.size).toBeGreaterThan(6); // it moves, a step at a time

    setWindowShown(false);
    const held = glow().join();
    await pass(10_000);
    expect(glow().join()).toBe(held);

    setWindowShown(true);
    await pass(1_500);
    expect(glow().join()).not.toBe(held);
  });
});

describe("App after a download", () => {
  it("notifies once and counts down once for two complete events, then starts the game", async () => {
    shell.handlers.is_config_installed = () => false;
    await start();
    expect(settingsButton()).toHaveProperty("disabled", true);
    shell.handlers.is_config_installed = () => true;
    await downloadRun();
    act(() => shell.emit("patch-progress", progress("complete", { percent: 100 })));
    await pass();

    expect(settingsButton()).toHaveProperty("disabled", false);
    expect(shell.calls.filter((call) => call.name === "plugin:notification|notify").map((call) => call.args)).toEqual([
      { options: { title: "Brask", body: "Download complete! Launching game..." } },
    ]);
    expect(playButton().textContent).toBe("START GAME (10)");
    await pass(9_000);
    expect(playButton().textContent).toBe("START GAME (1)");
    expect(shell.count("launch_game")).toBe(0);
    await pass(1_000);
    expect(shell.count("launch_game")).toBe(1);
    expect(playButton().textContent).toBe("START GAME");
    await pass(20_000);
    expect(shell.count("launch_game")).toBe(1);
  });

  it("asks for permission before notifying and skips the notice when refused", async () => {
    shell.handlers["plugin:notification|is_permission_granted"] = () => false;
    shell.handlers["plugin:notification|request_permission"] = () => "denied";
    await start();
    await downloadRun();
    expect(shell.count("plugin:notification|request_permission")).toBe(1);
    expect(shell.count("plugin:notification|notify")).toBe(0);
    expect(playButton().textContent).toBe("START GAME (10)");
  });

  it("starts at once on a click during the countdown and not again when it runs out", async () => {
    await start();
    await downloadRun();
    await pass(3_000);
    expect(playButton().textContent).toBe("START GAME (7)");
    fireEvent.click(playButton());
    await pass();
    expect(shell.count("launch_game")).toBe(1);
    expect(playButton().textContent).toBe("START GAME");
    await pass(15_000);
    expect(shell.count("launch_game")).toBe(1);
  });

  it("shows a failed game start and counts down again after a retry", async () => {
    shell.fail("launch_game", "Game launch already in progress.");
    await start();
    await downloadRun();
    await pass(10_000);
    expect(statusText()).toBe("Game launch already in progress.");
    expect(playButton().textContent).toBe("RETRY");

    fireEvent.click(playButton());
    await pass();
    act(() => shell.emit("patch-progress", progress("complete", { percent: 100 })));
    await pass();
    expect(playButton().textContent).toBe("START GAME (10)");
    expect(shell.count("plugin:notification|notify")).toBe(2);
  });
});
