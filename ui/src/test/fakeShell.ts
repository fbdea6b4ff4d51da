// A stand-in for the native side's page interface, for tests of the pages.
import i18next, { type TFunction } from "i18next";
import { translationOptions } from "../i18n/setup";

type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

/** A promise that never settles: a command that hangs. */
export const hang = () => new Promise<never>(() => {});

export class FakeShell {
  calls: Call[] = [];
  private callbacks = new Map<number, (message: unknown) => void>();
  private listeners: { event: string; handler: number; eventId: number }[] = [];
  handlers: Record<string, Handler> = {
    "plugin:event|listen": ({ event, handler }) => {
      const eventId = this.listeners.length + 1;
      this.listeners.push({ event: event as string, handler: handler as number, eventId });
      return eventId;
    },
    "plugin:event|unlisten": ({ eventId }) => {
      this.listeners = this.listeners.filter((listener) => listener.eventId !== eventId);
      return null;
    },
    "plugin:log|log": () => null,
    "plugin:window|minimize": () => null,
    "plugin:window|close": () => null,
    "plugin:shell|open": () => null,
    "plugin:notification|is_permission_granted": () => true,
    "plugin:notification|request_permission": () => "granted",
    "plugin:notification|notify": () => null,
    "plugin:process|restart": () => null,
    fetch_remote_config: () => null,
    fetch_news: () => null,
    get_update_channel: () => "live",
    run_update_check: () => null,
    is_config_installed: () => true,
    is_game_installed: () => true,
    is_game_running: () => false,
    check_for_updates: () => 0,
    start_patching: () => ({ success: true, message: "", files_updated: 0, files_total: 0 }),
    launch_game: () => null,
    launch_config: () => null,
    close_splashscreen: () => null,
  };

  install(): this {
    window.__BRASK__ = {
      invoke: (name, args = {}) => {
        this.calls.push({ name, args });
        const handler = this.handlers[name];
        if (!handler) return Promise.reject(`Command ${name} not found`);
        try {
          return Promise.resolve(handler(args));
        } catch (failure) {
          return Promise.reject(failure);
        }
      },
      transformCallback: (callback) => {
        const id = this.callbacks.size + 1;
        this.callbacks.set(id, callback);
        return id;
      },
    };
    return this;
  }

  /** Makes a command fail with an error text. */
  fail(name: string, text: string) {
    this.handlers[name] = () => {
      throw text;
    };
  }

  emit(event: string, payload: unknown) {
    for (const listener of this.listeners.filter((l) => l.event === event)) {
      this.callbacks.get(listener.handler)?.({ event, id: listener.eventId, payload });
    }
  }

  names(): string[] {
    return this.calls.map((call) => call.name);
  }

  count(name: string): number {
    return this.names().filter((called) => called === name).length;
  }

  /** The forwarded log lines as "level text". */
  logLines(): string[] {
    return this.calls
      .filter((call) => call.name === "plugin:log|log")
      .map((call) => `${call.args.level} ${call.args.message}`);
  }
}

export function translator(language: string): TFunction {
  const instance = i18next.createInstance();
  void instance.init(translationOptions(language));
  return instance.t;
}
