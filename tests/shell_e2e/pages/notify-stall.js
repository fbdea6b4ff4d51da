// A notification that the notification service never answers, while the page
// goes on calling; then links handed to the desktop.
import { report, sleep, timed, outcome } from "/reporting.js";

(async () => {
  const notified = timed("plugin:notification|notify", { options: { title: "Brask", body: "Download complete" } });
  await sleep(300);
  await report("while-notifying", await timed("get_app_version"));
  await report("open", await outcome("plugin:shell|open", { path: "https://links.brask.test/news" }));
  await report("refused-link", await outcome("plugin:shell|open", { path: "ftp://files.brask.test/news" }));
  await report("done", true);
  await report("notify", await notified);
})();
