// Runs the bridge checks from inside a page and reports each outcome (reporting.js).
import { bridge, outcome, report } from "/reporting.js";

// An inline script added at run time: its hash is not in the policy.
function runInlineScriptWithoutHash() {
  const script = document.createElement("script");
  script.textContent = "window.inlineWithoutHash = true;";
  document.head.appendChild(script);
  return window.inlineWithoutHash === true;
}

async function firstEvent(event) {
  let deliver;
  const delivered = new Promise((resolve) => (deliver = resolve));
  const handler = bridge.transformCallback((message) => deliver(message));
  const eventId = await bridge.invoke("plugin:event|listen", { event, handler });
  const message = await delivered;
  const unlisten = await outcome("plugin:event|unlisten", { event, eventId });
  return { eventId, message, unlisten };
}

(async () => {
  // Page storage lasts beyond the run. The second run finds the first one's
  // mark and restarts the program; the restarted program ends it with a status
  // of its own.
  const previous = localStorage.getItem("brask-e2e-run");
  if (previous === "first") {
    localStorage.setItem("brask-e2e-run", "second");
    await report("stored", previous);
    await new Promise((resolve) => setTimeout(resolve, 1500));  // storage reaches the disk
    await report("restart", await outcome("plugin:process|restart"));
    return;
  }
  if (previous === "second") {
    await report("restarted", true);
    await bridge.invoke("plugin:process|exit", { code: 7 });
    return;
  }
  localStorage.setItem("brask-e2e-run", "first");
  await report("version", await outcome("get_app_version"));
  await report("channel", await outcome("get_update_channel", { ignored: true }));
  await report("capitalised", await outcome("Fetch_news"));
  await report("trailing-space", await outcome("get_app_version "));
  await report("hide", await outcome("plugin:window|hide"));
  await report("unprovided", await outcome("plugin:path|join", { paths: ["a", "b"] }));
  await report("inline-with-hash", window.inlineWithHash === true);
  await report("inline-without-hash", runInlineScriptWithoutHash());
  await report("event", await firstEvent("remote-config-updated"));
  // A task command answers when its task ends: the shipped patch server is not
  // reachable here, so the empty configuration comes back.
  await report("task", await outcome("fetch_remote_config"));
  await report("news", await outcome("fetch_news"));
  await report("game-installed", await outcome("is_game_installed"));
  await report("show", await outcome("close_splashscreen"));
  await report("done", true);
})();
