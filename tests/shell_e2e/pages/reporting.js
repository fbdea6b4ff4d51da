// What the test pages share: each outcome is written as a log line
// "RESULT <name> <json>", which the test reads from the log file.
export const bridge = window.__BRASK__;

export function report(name, value) {
  return bridge.invoke("plugin:log|log", {
    level: 3,
    message: `RESULT ${name} ${JSON.stringify(value)}`,
    location: "page-test",
  });
}

// A call's answer as {ok} or {error, type}.
export async function outcome(name, args) {
  try {
    return { ok: await bridge.invoke(name, args) };
  } catch (error) {
    return { error, type: typeof error };
  }
}

// The same with the time it took, in milliseconds.
export async function timed(name, args) {
  const start = performance.now();
  const answer = await outcome(name, args);
  return { ...answer, ms: Math.round(performance.now() - start) };
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
