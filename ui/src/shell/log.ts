// Forwards the page's log lines to the native log, tagged with the calling code's location.
import { invoke } from "./bridge";

/** Levels in the numbering of the native log's page operation. */
export const LogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const;
type Level = (typeof LogLevel)[keyof typeof LogLevel];

/**
 * Turns one line of a script stack into "name@address:line:column".
 * JavaScriptCore writes "name@address:line:column" (the name may be empty);
 * V8 writes "    at name (address:line:column)" or "    at address:line:column".
 */
export function frameLocation(frame: string): string {
  const line = frame.trim();
  const v8 = /^at (?:async )?(?:(.+?) \((.+)\)|(.+))$/.exec(line);
  if (v8) return `${v8[1] || "<anonymous>"}@${v8[2] ?? v8[3]}`;
  const at = line.indexOf("@");
  if (at < 0) return `<anonymous>@${line}`;
  return `${line.slice(0, at) || "<anonymous>"}@${line.slice(at + 1)}`;
}

/** The location of the code `depth` frames above the function that calls this one. */
export function callerLocation(stack: string | undefined, depth: number): string {
  const frames = (stack ?? "").split("\n").filter((frame) => frame.trim() !== "");
  if (frames.length > 0 && frames[0].startsWith("Error") && !frames[0].includes("@")) frames.shift(); // V8's header
  const frame = frames[depth];
  return frame ? frameLocation(frame) : "<anonymous>@<unknown>";
}

function send(level: Level, message: string, location: string): Promise<void> {
  return invoke<null>("plugin:log|log", { level, message, location }).then(() => undefined);
}

// Frame 0 is the exported function below, frame 1 the code that called it.
export function info(message: string): Promise<void> {
  return send(LogLevel.Info, message, callerLocation(new Error().stack, 1));
}

export function warn(message: string): Promise<void> {
  return send(LogLevel.Warn, message, callerLocation(new Error().stack, 1));
}
