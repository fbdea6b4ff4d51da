// A call whose answer comes after the page has reloaded: the reloaded page makes
// a call with the same number and must get that call's own answer.
import { bridge, outcome, report, sleep } from "/reporting.js";

(async () => {
  if (sessionStorage.getItem("reloaded") === null) {
    sessionStorage.setItem("reloaded", "yes");
    bridge.invoke("check_for_updates");  // call 1, answered 4 s later
    await sleep(500);
    location.reload();
    return;
  }
  // Call 1 of this document, answered 8 s after its start.
  await report("after-reload", await outcome("start_patching"));
  await report("done", true);
})();
