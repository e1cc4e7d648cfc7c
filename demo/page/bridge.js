// The page's side of the desktop shell's bridge: command calls and ordered channels.
// Everything goes through window.__SHELL_INTERNALS__, which the shell places into the page
// before any of the page's own scripts run.

export function inShell() {
  return window.isShell === true && typeof window.__SHELL_INTERNALS__?.invoke === "function";
}

// Resolves with the command's result; rejects with its error value (a string from the shell).
export function invoke(command, args = {}) {
  if (!inShell()) {
    return Promise.reject("this page is not running inside Zenak Terminal");
  }
  return window.__SHELL_INTERNALS__.invoke(command, args);
}

// Opens a channel for a command argument. The shell may deliver messages out of order (a large
// one is fetched while a later small one arrives directly), so they are handed to onMessage in
// the order of their index. `ended` resolves with the message count once the end marker has
// arrived and every message before it has been handed over.
export function openChannel(onMessage) {
  const internals = window.__SHELL_INTERNALS__;
  const waiting = new Map();
  let next = 0;
  let expected = null;
  let finish;
  const ended = new Promise((resolve) => { finish = resolve; });

  const id = internals.transformCallback((delivery) => {
    if (delivery && delivery.end === true) {
      expected = delivery.index;
    } else if (delivery && typeof delivery.index === "number") {
      waiting.set(delivery.index, delivery.message);
    }
    while (waiting.has(next)) {
      const message = waiting.get(next);
      waiting.delete(next);
      next += 1;
      onMessage(message);
    }
    if (expected !== null && next >= expected) {
      internals.unregisterCallback(id);
      finish(next);
    }
  }, false);

  return { argument: `__CHANNEL__:${id}`, ended };
}
