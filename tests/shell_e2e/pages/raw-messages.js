// Messages the page posts itself, past the page interface, holding a raw lone
// surrogate (a UTF-16 unit that no text can hold). The native side reads each one
// whole, the surrogate standing as its escape would: a call whose page and id can
// be read is answered, and text after a call makes it no message, so nothing runs.
import { bridge, report } from "/reporting.js";

const lone = "\uD800";

const channel = window.webkit.messageHandlers.brask;
const post = channel.postMessage.bind(channel);
let rewrite = null;
channel.postMessage = (text) => post(rewrite ? rewrite(text) : text);

// Posts call `name` with its message rewritten by `edit`, then a plain call. Both
// are answered at once, in the order they came, so when the plain call settles
// the first one has its answer, or never gets one.
async function rawCall(edit, name, args) {
  let answer = "unanswered";
  rewrite = edit;
  try {
    bridge.invoke(name, args).then(
      (ok) => { answer = { ok }; },
      (error) => { answer = { error }; });
  } finally {
    rewrite = null;
  }
  await bridge.invoke("get_app_version");
  return answer;
}

(async () => {
  await report("raw-name", await rawCall(
    (text) => text.replace('"name":"get_app_version"', `"name":"get_app_version${lone}"`), "get_app_version"));
  await report("raw-unused-field", await rawCall(
    (text) => text.replace('"name":', `"extra":"${lone}","name":`), "get_app_version"));
  // The page interface writes the surrogate as an escape; the page puts it back raw.
  await report("raw-args", await rawCall(
    (text) => text.replace("\\ud800", lone), "plugin:log|log", { level: 3, message: `x${lone}y` }));
  await report("raw-trailing", await rawCall(
    (text) => `${text}${lone} trailing`, "plugin:log|log",
    { level: 3, message: "RESULT trailing-ran true", location: "page-test" }));
  await report("done", true);
})();
