// Loaded first, as a classic script, so that it sees what keeps the page from working: a script
// or style sheet that did not load, an exception, a promise nobody handled. Each one is shown at
// the top of the page and reported to the demo server as an error (which ends an unattended
// tour at once, with the reason, instead of leaving a half-drawn page until it times out).
(() => {
  const seen = new Set();

  function show(text) {
    let box = document.getElementById("page-failure");
    if (!box) {
      box = document.createElement("div");
      box.id = "page-failure";
      box.setAttribute("role", "alert");
      (document.body ?? document.documentElement).prepend(box);
    }
    const line = document.createElement("div");
    line.textContent = text;
    box.append(line);
  }

  function failed(text) {
    if (seen.has(text)) {
      return;
    }
    seen.add(text);
    show(`The page hit a problem: ${text}`);
    // A moment later, so that an unattended run's screenshot of this report shows the message.
    setTimeout(() => {
      fetch("/demo/report", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ step: "error", command: "page", error: text }),
      }).catch(() => {});
    }, 300);
  }

  window.addEventListener("error", (event) => {
    const element = event.target;
    if (element && element !== window && (element.src || element.href)) {
      failed(`could not load ${element.src || element.href}`);
    } else if (event.message) {
      const where = event.filename ? ` (${event.filename}:${event.lineno})` : "";
      failed(`${event.message}${where}`);
    }
  }, true); // capture: load failures of elements do not bubble

  window.addEventListener("unhandledrejection", (event) => {
    failed(`unhandled rejection: ${event.reason?.stack ?? event.reason}`);
  });
})();
