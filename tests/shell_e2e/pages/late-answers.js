// Calls whose answers come only after a long silence: the test's patch server
// holds the manifest back for longer than the web view keeps a script context
// that no message uses. Then more calls, answered at once.
import { outcome, report, timed } from "/reporting.js";

// One late call at a time, so that nothing else passes while it waits.
async function oneByOne(...names) {
  const answers = [];
  for (const name of names) answers.push(await timed(name));
  return answers;
}

(async () => {
  await report("count-before", await oneByOne("check_for_updates", "check_for_updates"));
  await report("patch", await timed("start_patching"));
  await report("count-after", await oneByOne("check_for_updates", "check_for_updates"));
  await report("version", await outcome("get_app_version"));
  await report("installed", await outcome("is_game_installed"));
  await report("channel", await outcome("get_update_channel"));
  await report("unknown", await outcome("fetch_news "));
  await report("done", true);
})();
