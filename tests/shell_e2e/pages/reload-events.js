// Events in flight while the page reloads: the test app delivers "reload-flood"
// at every turn of its event loop from the start of a load to its commit, so that
// some are sent after the new document has taken the place of the old one and
// before the native side has seen it.
import { bridge, outcome, report } from "/reporting.js";

(async () => {
  if (sessionStorage.getItem("listened") === null) {
    const handler = bridge.transformCallback(() => {});
    await bridge.invoke("plugin:event|listen", { event: "reload-flood", handler });
    sessionStorage.setItem("listened", String(handler));
    location.reload();
    return;
  }
  // Scripts sent before the native side saw this document ran before this one
  // was fetched; one more answer to be sure.
  await outcome("get_app_version");
  const strays = window.strays;
  await report("reloaded", {
    handler: Number(sessionStorage.getItem("listened")), strays: strays.length, first: strays[0] ?? null
  });
  await report("done", true);
})();
