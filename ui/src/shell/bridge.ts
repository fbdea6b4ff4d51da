// Typed access to the page interface that the native shell injects into every page.

export type JsonArgs = Record<string, unknown>;

interface PageInterface {
  invoke(name: string, args?: JsonArgs): Promise<unknown>;
  transformCallback(callback: (message: unknown) => void): number;
}

declare global {
  interface Window {
    __BRASK__?: PageInterface;
  }
}

export interface ShellEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => Promise<void>;

/** The text of a failure: a command's error text as is, an Error's message, anything else as text. */
export function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

function pageInterface(): PageInterface {
  const shell = window.__BRASK__;
  if (!shell) throw new Error("the page interface of the shell is missing");
  return shell;
}

/** Calls a command or shell operation; rejects with the error text (a string). */
export async function invoke<T = unknown>(name: string, args: JsonArgs = {}): Promise<T> {
  try {
    return (await pageInterface().invoke(name, args)) as T;
  } catch (failure) {
    throw errorText(failure);
  }
}

/** Subscribes to a native event; the answer removes the subscription again. */
export async function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<Unlisten> {
  let handlerId: number;
  try {
    handlerId = pageInterface().transformCallback((message) => handler(message as ShellEvent<T>));
  } catch (failure) {
    throw errorText(failure);
  }
  const eventId = await invoke<number>("plugin:event|listen", { event, handler: handlerId });
  return async () => {
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}
