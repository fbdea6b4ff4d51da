// Tries to leave the page set: a script navigation, a new window and a link
// click to the address in the query's "target". The page must stay.
import { outcome, report, sleep } from "/reporting.js";

window.sameDocument = true;
const target = new URLSearchParams(location.search).get("target");

(async () => {
  const start = location.href;
  location.href = `${target}?script`;
  await sleep(1000);
  window.open(`${target}?new-window`, "_blank");
  const link = document.createElement("a");
  link.href = `${target}?link`;
  link.textContent = "elsewhere";
  document.body.appendChild(link);
  link.click();
  await sleep(1500);
  await report("stayed", { sameDocument: window.sameDocument === true, unchanged: location.href === start });
  await report("nul-command", await outcome("get_app_version\u0000x"));
  await report("nul-operation", await outcome("plugin:window|hide\u0000x"));
  await report("done", true);
})();
