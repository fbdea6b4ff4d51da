// Reports, as the log line "RESULT drawn <json>", the first animation frame the
// page gets: WebKit gives one only to a page it lays out and draws.
requestAnimationFrame(() => {
  window.__BRASK__.invoke("plugin:log|log", {
    level: 3,
    message: `RESULT drawn ${JSON.stringify({ page: location.pathname, visibility: document.visibilityState })}`,
    location: "page-test",
  });
});
