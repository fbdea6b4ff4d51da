// The page's own close and play buttons; each outcome is logged as
// "RESULT <name> <json>", which the test reads from the log file.
const bridge = window.__BRASK__;

function report(name, value) {
  return bridge.invoke("plugin:log|log", {
    level: 3,
    message: `RESULT ${name} ${JSON.stringify(value)}`,
    location: "tray-test",
  });
}

async function outcome(name, args) {
  try {
    return { ok: await bridge.invoke(name, args) };
  } catch (error) {
    return { error };
  }
}

document.getElementById("close").addEventListener("click", async () => {
  await report("close", await outcome("plugin:window|close"));
});

document.getElementById("play").addEventListener("click", async () => {
  await report("launch-started", true);
  await report("launch", await outcome("launch_game"));
});

report("ready", true);
