import { afterEach, describe, expect, it } from "vitest";
import { FakeShell } from "../test/fakeShell";
import { invoke, listen } from "./bridge";
import { callerLocation, frameLocation, info } from "./log";

afterEach(() => {
  delete window.__BRASK__;
});

describe("stack frame location", () => {
  it.each([
    ["handlePatch@brask://localhost/assets/index-Ct8sxrwu.js:5:19", "handlePatch@brask://localhost/assets/index-Ct8sxrwu.js:5:19"],
    ["@brask://localhost/assets/x.js:1:2", "<anonymous>@brask://localhost/assets/x.js:1:2"],
    ["brask://localhost/assets/x.js:1:2", "<anonymous>@brask://localhost/assets/x.js:1:2"],
    ["    at startUp (brask://localhost/assets/x.js:3:4)", "startUp@brask://localhost/assets/x.js:3:4"],
    ["    at async Object.run (file:///a/b.js:3:4)", "Object.run@file:///a/b.js:3:4"],
    ["    at brask://localhost/assets/x.js:3:4", "<anonymous>@brask://localhost/assets/x.js:3:4"],
  ])("%s", (frame, location) => expect(frameLocation(frame)).toBe(location));

  it("skips the logging function and a V8 header", () => {
    const jsc = "info@brask://localhost/a.js:1:1\nhandlePatch@brask://localhost/a.js:9:8\n";
    expect(callerLocation(jsc, 1)).toBe("handlePatch@brask://localhost/a.js:9:8");
    const v8 = "Error\n    at info (file:///a.js:1:1)\n    at handlePatch (file:///a.js:9:8)";
    expect(callerLocation(v8, 1)).toBe("handlePatch@file:///a.js:9:8");
  });

  it("sends level, text and the caller's location", async () => {
    const shell = new FakeShell().install();
    async function reportSomething() {
      await info("hello");
    }
    await reportSomething();
    const { args } = shell.calls[0];
    expect(args).toMatchObject({ level: 3, message: "hello" });
    expect(args.location).toMatch(/^reportSomething@.*shell\.test\.ts:\d+:\d+$/);
    expect(Object.keys(args).sort()).toEqual(["level", "location", "message"]);
  });
});

describe("bridge", () => {
  it("rejects with the error text whether the shell gives a text or an Error", async () => {
    const shell = new FakeShell().install();
    shell.fail("start_patching", "Patching already in progress.");
    await expect(invoke("start_patching")).rejects.toBe("Patching already in progress.");
    shell.handlers.launch_game = () => {
      throw new Error("Game launch already in progress.");
    };
    await expect(invoke("launch_game")).rejects.toBe("Game launch already in progress.");
    delete window.__BRASK__;
    await expect(invoke("launch_game")).rejects.toBe("the page interface of the shell is missing");
  });

  it("delivers events to a listener until it unlistens", async () => {
    const shell = new FakeShell().install();
    const seen: unknown[] = [];
    const unlisten = await listen("patch-progress", (event) => seen.push(event.payload));
    expect(shell.calls[0]).toEqual({ name: "plugin:event|listen", args: { event: "patch-progress", handler: 1 } });
    shell.emit("patch-progress", { status: "checking" });
    await unlisten();
    shell.emit("patch-progress", { status: "complete" });
    expect(seen).toEqual([{ status: "checking" }]);
    expect(shell.calls[1]).toEqual({ name: "plugin:event|unlisten", args: { event: "patch-progress", eventId: 1 } });
  });
});
