// The launcher's own update step of the start-up sequence.
import { errorText, invoke } from "../shell/bridge";
import * as log from "../shell/log";
import { relaunch } from "../shell/operations";

export const UPDATE_CHECK_LIMIT_MS = 5_000;

/** The update check's answer, or null when it has neither answered nor failed in time. */
function updateCheckWithin(limitMs: number): Promise<string | null> {
  return new Promise((resolve, reject) => {
    let settled = false;
    const timer = setTimeout(() => {
      if (settled) return;
      settled = true;
      log.warn("Self-update: timed out after 5s, skipping").catch(() => {});
      resolve(null);
    }, limitMs);
    const settle = (action: () => void) => {
      if (settled) return; // a late answer: the native update goes on by itself
      settled = true;
      clearTimeout(timer);
      action();
    };
    invoke<string | null>("run_update_check").then(
      (version) => settle(() => resolve(version)),
      (failure) => settle(() => reject(failure)),
    );
  });
}

/**
 * Checks for a newer launcher; relaunches when one was installed.
 * Answers whether the start-up sequence goes on; a failed warning about a failure ends it.
 */
export async function selfUpdateStep(): Promise<boolean> {
  try {
    const channel = await invoke<string>("get_update_channel");
    await log.info(`Self-update: checking on '${channel}' channel`);
    const version = await updateCheckWithin(UPDATE_CHECK_LIMIT_MS);
    if (typeof version === "string" && version !== "") {
      await log.info(`Updated to v${version}, relaunching`);
      await relaunch();
      return false;
    }
    await log.info("Self-update: up-to-date or unavailable");
    return true;
  } catch (failure) {
    await log.warn(`Self-update failed: ${errorText(failure)}`);
    return true;
  }
}
