import { describe, expect, it } from "vitest";
import { translator } from "../test/fakeShell";
import { barLabel, barPercent, detailText, playButton, statusText } from "./panelText";
import { IDLE_PROGRESS, type PatchProgress, type Status } from "./types";

const en = translator("en");
const progress = (fields: Partial<PatchProgress>): PatchProgress => ({ ...IDLE_PROGRESS, ...fields });

const downloading = progress({
  status: "downloading",
  bytes_downloaded: 1_572_864,
  bytes_total: 10_485_760,
  speed_bps: 2_500_000,
  eta_seconds: 75,
  percent: 15,
});
const checking = progress({ status: "checking", files_total: 200, files_done: 50, percent: 24.6 });

describe("status panel texts", () => {
  it.each<[Status, PatchProgress, string, string, string]>([
    ["idle", IDLE_PROGRESS, "...", "", "..."],
    ["checking", checking, "Checking files...", "25%", "50 / 200 files"],
    ["checking", progress({ status: "checking" }), "Checking files...", "", "Checking files..."],
    ["downloading", downloading, "Downloading...", "1.5 MB / 10.0 MB — 1m 15s", "2.5 MB/s"],
    ["downloading", { ...downloading, eta_seconds: 0 }, "Downloading...", "1.5 MB / 10.0 MB", "2.5 MB/s"],
    ["downloading", { ...downloading, bytes_total: 0 }, "Downloading...", "2.5 MB/s", "2.5 MB/s"],
    ["complete", progress({ status: "complete", percent: 100 }), "All files up to date!", "", "100%"],
    ["waiting_for_game", IDLE_PROGRESS, "Waiting for game to close...", "", "Waiting for game to close..."],
    ["error", IDLE_PROGRESS, "...", "", "Error occurred"],
  ])("%s: status, detail and bar label", (status, values, text, detail, label) => {
    expect(statusText(en, status, "")).toBe(text);
    expect(detailText(status, values)).toBe(detail);
    expect(barLabel(en, status, values)).toBe(label);
  });

  it("shows a failure text instead of the status text", () => {
    expect(statusText(en, "error", "Patching already in progress.")).toBe("Patching already in progress.");
    expect(statusText(en, "complete", "Game launch failed")).toBe("Game launch failed");
  });

  it("caps the bar at 100 and counts a missing percent as 0", () => {
    expect(barPercent(progress({ percent: 130 }))).toBe(100);
    expect(barPercent(progress({ percent: null }))).toBe(0);
    expect(barLabel(en, "complete", progress({ percent: 40 }))).toBe("100%");
  });

  it("keeps the word files in English and translates the rest", () => {
    const de = translator("de");
    expect(barLabel(de, "checking", checking)).toBe("50 / 200 files");
    expect(statusText(de, "waiting_for_game", "")).toBe("Warte auf Spielende...");
    expect(barLabel(de, "error", IDLE_PROGRESS)).toBe("Fehler aufgetreten");
  });
});

describe("play button", () => {
  it.each<[string, Status, boolean, boolean, number | null, string, boolean, boolean, string]>([
    ["idle", "idle", false, false, null, "START GAME", true, false, "ready"],
    ["complete", "complete", false, false, null, "START GAME", true, false, "ready"],
    ["counting down", "complete", false, false, 7, "START GAME (7)", true, false, "ready"],
    ["error", "error", false, false, null, "RETRY", true, false, "error"],
    ["checking", "checking", true, false, null, "UPDATING...", false, true, "disabled"],
    ["downloading", "downloading", true, false, null, "UPDATING...", false, true, "disabled"],
    ["launching", "complete", false, true, null, "START GAME", false, true, "disabled"],
    ["launch failing", "error", false, true, null, "RETRY", false, true, "disabled"],
    ["waiting for the game", "waiting_for_game", false, false, null, "START GAME", false, false, "ready"],
  ])("%s", (_, status, isPatching, isLaunching, countdown, label, canAct, disabled, look) => {
    expect(playButton(en, { status, isPatching, isLaunching, countdown })).toEqual({ label, canAct, disabled, look });
  });

  it("reads the label in the current language", () => {
    expect(playButton(translator("gr"), { status: "complete", isPatching: false, isLaunching: false, countdown: 3 }).label).toBe(
      "ΞΕΚΙΝΑ (3)",
    );
  });
});
