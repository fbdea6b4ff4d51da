import { useCallback, useEffect, useRef, useState } from "react";
import { NavBar } from "../components/NavBar";
import { NewsCarousel } from "../components/NewsCarousel";
import { StatusPanel } from "../components/StatusPanel";
import { TitleBar } from "../components/TitleBar";
import { errorText, invoke, listen } from "../shell/bridge";
import * as log from "../shell/log";
import { isPermissionGranted, requestPermission, sendNotification } from "../shell/operations";
import { IDLE_PROGRESS, isBusy, type PatchProgress, type Status } from "../status/types";
import { usePageShown } from "../motion/visibility";
import { createStepClock, StepClockContext } from "../motion/stepClock";
import { palette } from "../theme";
import { selfUpdateStep } from "./selfUpdate";

export const SPLASH_HANDOVER_MS = 1_000;
export const GAME_POLL_MS = 3_000;
export const COUNTDOWN_SECONDS = 10;
const ignore = () => {};

async function notifyDownloadComplete(): Promise<void> {
  let granted = await isPermissionGranted();
  if (!granted) granted = (await requestPermission()) === "granted";
  if (granted) await sendNotification(document.title || "Brask", "Download complete! Launching game...");
}

export function App() {
  const [status, setStatusValue] = useState<Status>("idle");
  const [progress, setProgress] = useState<PatchProgress>(IDLE_PROGRESS);
  const [errorMessage, setErrorMessage] = useState("");
  const [countdown, setCountdownValue] = useState<number | null>(null);
  const [hasConfig, setHasConfig] = useState(false);
  const [isLaunching, setIsLaunching] = useState(false);
  const [glowClock] = useState(() => createStepClock());
  const onScreen = usePageShown();
  // Nothing moves while the window is hidden or minimised.
  useEffect(() => glowClock.setShown(onScreen), [glowClock, onScreen]);

  // Mirrors of the values that callbacks and timers read between renders.
  const statusNow = useRef<Status>("idle");
  const countdownNow = useRef<number | null>(null);
  const launchingNow = useRef(false);
  const downloadedThisSession = useRef(false);

  const setStatus = useCallback((next: Status) => {
    statusNow.current = next;
    setStatusValue(next);
  }, []);
  const setCountdown = useCallback((next: number | null) => {
    countdownNow.current = next;
    setCountdownValue(next);
  }, []);

  const refreshHasConfig = useCallback(() => {
    invoke<boolean>("is_config_installed").then(
      (installed) => setHasConfig(installed === true),
      () => setHasConfig(false),
    );
  }, []);

  const handlePatch = useCallback(async () => {
    const current = statusNow.current;
    if (isBusy(current) || current === "waiting_for_game") {
      await log.info(`handlePatch: early-return, status=${current}`);
      return;
    }
    try {
      setErrorMessage("");
      const installed = await invoke<boolean>("is_game_installed");
      const running = installed ? await invoke<boolean>("is_game_running") : false;
      await log.info(`handlePatch: installed=${installed}, running=${running}`);
      setStatus("checking");
      if (installed && running) {
        const stale = await invoke<number>("check_for_updates");
        await log.info(`handlePatch: pre-flight check returned ${stale} files needing update`);
        setStatus(stale === 0 ? "complete" : "waiting_for_game");
        return;
      }
      await invoke("start_patching"); // the run's events drive status and progress from here
    } catch (failure) {
      const text = errorText(failure);
      await log.warn(`handlePatch error: ${text}`).catch(ignore);
      if (text.includes("already in progress")) return; // a run started elsewhere drives the page
      setStatus("error");
      setErrorMessage(text);
    }
  }, [setStatus]);

  // A retry first asks for the remote configuration again: one missed at start-up
  // (the server was not yet reachable) names the game, the delete list and the news.
  const retryingNow = useRef(false);
  const handleRetry = useCallback(async () => {
    if (retryingNow.current) return;
    retryingNow.current = true;
    try {
      await invoke("fetch_remote_config").catch(ignore);
      await handlePatch();
    } finally {
      retryingNow.current = false;
    }
  }, [handlePatch]);

  const handleLaunch = useCallback(async () => {
    if (launchingNow.current) return;
    launchingNow.current = true;
    setIsLaunching(true);
    setCountdown(null);
    setErrorMessage("");
    try {
      await invoke("launch_game");
    } catch (failure) {
      setErrorMessage(errorText(failure));
      setStatus("error");
    } finally {
      launchingNow.current = false;
      setIsLaunching(false);
    }
  }, [setCountdown, setStatus]);

  const handleConfig = useCallback(() => {
    invoke("launch_config").catch((failure) => setErrorMessage(errorText(failure)));
  }, []);

  // Mount: config test, progress events, the start-up sequence and the splash hand-over.
  useEffect(() => {
    refreshHasConfig();
    const subscription = listen<PatchProgress>("patch-progress", ({ payload }) => {
      setProgress(payload);
      setStatus(payload.status as Status);
      if (payload.status === "downloading") downloadedThisSession.current = true;
      if (payload.status === "complete") refreshHasConfig();
    });
    const startUp = async () => {
      await invoke("fetch_remote_config").catch(ignore);
      if (await selfUpdateStep()) await handlePatch();
    };
    startUp().catch(ignore);
    const splash = setTimeout(() => invoke("close_splashscreen").catch(ignore), SPLASH_HANDOVER_MS);
    return () => {
      clearTimeout(splash);
      subscription.then((unlisten) => unlisten()).catch(ignore);
    };
  }, [handlePatch, refreshHasConfig, setStatus]);

  // While the game runs with files to update: ask every few seconds, patch once it has closed.
  useEffect(() => {
    if (status !== "waiting_for_game") return;
    let stopped = false;
    const poll = setInterval(async () => {
      let running: boolean;
      try {
        running = await invoke<boolean>("is_game_running");
      } catch {
        return; // this tick is lost; the poll goes on
      }
      if (stopped || running) return;
      stopped = true;
      clearInterval(poll);
      setStatus("checking");
      try {
        await invoke("start_patching");
      } catch (failure) {
        setStatus("error");
        setErrorMessage(errorText(failure));
      }
    }, GAME_POLL_MS);
    return () => {
      stopped = true;
      clearInterval(poll);
    };
  }, [status, setStatus]);

  // After a download: notify and count down to the game.
  useEffect(() => {
    if (status !== "complete") {
      setCountdown(null);
      return;
    }
    if (!downloadedThisSession.current) return;
    notifyDownloadComplete().catch(ignore);
    setCountdown(COUNTDOWN_SECONDS);
    const tick = setInterval(() => {
      const left = countdownNow.current;
      if (left === null) {
        clearInterval(tick);
      } else if (left <= 1) {
        clearInterval(tick);
        setCountdown(null);
        void handleLaunch();
      } else {
        setCountdown(left - 1);
      }
    }, 1_000);
    return () => clearInterval(tick);
  }, [status, handleLaunch, setCountdown]);

  return (
    <StepClockContext.Provider value={glowClock}>
      <div
        data-testid="page"
        style={{
          position: "relative",
          width: 814,
          height: 486,
          overflow: "hidden",
          background:
            "url(/background.jpg) center / cover no-repeat, " +
            "radial-gradient(ellipse at 30% 20%, #3a2e22 0%, #2e2320 40%, #261e1a 100%)",
          boxShadow: "inset 0 0 80px rgba(0,0,0,0.3), 0 0 15px rgba(0,0,0,0.5)",
        }}
      >
        <TitleBar />
        <NavBar />
        <div style={{ position: "absolute", top: 86, left: 0, right: 0, height: 1, background: palette.separator }} />
        <NewsCarousel />
        <StatusPanel
          status={status}
          progress={progress}
          errorMessage={errorMessage}
          countdown={countdown}
          isPatching={isBusy(status)}
          isLaunching={isLaunching}
          hasConfig={hasConfig}
          onPlay={() => void handleLaunch()}
          onConfig={handleConfig}
          onRepatch={() => void handleRetry().catch(ignore)}
        />
      </div>
    </StepClockContext.Provider>
  );
}
