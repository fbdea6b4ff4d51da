// What the status panel shows for the page's state: texts, bar fill and the play button.
import type { TFunction } from "i18next";
import { formatBytes, formatEta, formatSpeed } from "./format";
import type { PatchProgress, Status } from "./types";

/** "Downloading: {{file}}" read without a file name becomes "Downloading...". */
export function downloadingText(t: TFunction): string {
  const text = t("status.downloading", { file: "" });
  return `${text.replace(": ", "").replaceAll("{{file}}", "").trim()}...`;
}

export function barPercent(progress: PatchProgress): number {
  return Math.min(progress.percent ?? 0, 100);
}

export function statusText(t: TFunction, status: Status, errorMessage: string): string {
  if (errorMessage !== "") return errorMessage;
  switch (status) {
    case "complete":
      return t("status.complete");
    case "checking":
      return t("status.checking");
    case "downloading":
      return downloadingText(t);
    case "waiting_for_game":
      return t("status.waiting_for_game");
    default:
      return "...";
  }
}

export function detailText(status: Status, progress: PatchProgress): string {
  if (status === "downloading") {
    if (progress.bytes_total <= 0) return formatSpeed(progress.speed_bps);
    const sizes = `${formatBytes(progress.bytes_downloaded)} / ${formatBytes(progress.bytes_total)}`;
    const eta = formatEta(progress.eta_seconds);
    return eta === "" ? sizes : `${sizes} — ${eta}`;
  }
  if (status === "checking" && progress.files_total > 0) return `${Math.round(barPercent(progress))}%`;
  return "";
}

export function barLabel(t: TFunction, status: Status, progress: PatchProgress): string {
  switch (status) {
    case "downloading":
      return formatSpeed(progress.speed_bps);
    case "checking":
      return progress.files_total > 0
        ? `${progress.files_done} / ${progress.files_total} files`
        : t("status.checking");
    case "complete":
      return "100%";
    case "error":
      return t("status.error");
    case "waiting_for_game":
      return t("status.waiting_for_game");
    default:
      return "...";
  }
}

export interface PlayState {
  status: Status;
  countdown: number | null;
  isPatching: boolean;
  isLaunching: boolean;
}

export type PlayLook = "disabled" | "error" | "ready";

export interface PlayButton {
  label: string;
  /** A click does something. */
  canAct: boolean;
  disabled: boolean;
  look: PlayLook;
}

export function playButton(t: TFunction, state: PlayState): PlayButton {
  const disabled = state.isPatching || state.isLaunching;
  const canAct = !disabled && ["complete", "idle", "error"].includes(state.status);
  let label: string;
  if (state.isPatching) label = t("buttons.updating");
  else if (state.status === "error") label = t("buttons.retry");
  else if (state.countdown === null) label = t("buttons.play");
  else label = `${t("buttons.play")} (${state.countdown})`;
  const look: PlayLook = disabled ? "disabled" : state.status === "error" ? "error" : "ready";
  return { label, canAct, disabled, look };
}
