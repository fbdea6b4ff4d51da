// The page's state and the payload of "patch-progress".

export type Status = "idle" | "checking" | "downloading" | "complete" | "waiting_for_game" | "error";

export interface PatchProgress {
  status: string;
  current_file: string;
  files_total: number;
  files_done: number;
  bytes_downloaded: number;
  bytes_total: number;
  speed_bps: number;
  percent: number | null;
  eta_seconds: number;
}

export const IDLE_PROGRESS: PatchProgress = {
  status: "idle",
  current_file: "",
  files_total: 0,
  files_done: 0,
  bytes_downloaded: 0,
  bytes_total: 0,
  speed_bps: 0,
  percent: 0,
  eta_seconds: 0,
};

export const isBusy = (status: Status) => status === "checking" || status === "downloading";
