// Wires the demo web terminal together: terminal, side panel, commands, version and tour.

import { inShell, invoke } from "./bridge.js";
import { runCommandLine } from "./commands.js";
import { Panel } from "./panel.js";
import { demoSession, report } from "./report.js";
import { runTour } from "./tour.js";
import { UPDATE_NOTE_KEY } from "./update.js";
import { discoverVersion } from "./version.js";
import { LineTerminal } from "./terminal.js";

const panel = new Panel();
const state = { running: null, offer: null, learnedFrom: "nothing yet", rollback: null };

const term = new LineTerminal(document.getElementById("terminal"), async (line) => {
  try {
    await runCommandLine(line, { term, panel, state });
  } catch (error) {
    panel.log(`${line.split(" ")[0]}: ${error}`, "error");
    report("error", { command: line, error: String(error), version: state.running });
    throw error;
  }
});

function banner() {
  term.println("\x1b[1;32m  ______                 _    \x1b[0m");
  term.println("\x1b[1;32m |___  / ___ _ __   __ _| | __\x1b[0m");
  term.println("\x1b[1;32m    / / / _ \\ '_ \\ / _` | |/ /\x1b[0m");
  term.println("\x1b[1;32m   / /_|  __/ | | | (_| |   < \x1b[0m");
  term.println("\x1b[1;32m  /____|\\___|_| |_|\\__,_|_|\\_\\\x1b[0m  web terminal \x1b[90m(demo, served from loopback)\x1b[0m");
  term.println("");
}

// In an unattended tour, a start that hangs on the shell says where, instead of leaving the
// tour to time out with nothing to go on.
function watchStart(session) {
  const watch = { stage: "starting" };
  if (session.tour) {
    const timer = setTimeout(() => {
      report("error", { command: "start", error: `the page's start is stuck ${watch.stage} (60 s)` });
    }, 60000);
    watch.done = () => clearTimeout(timer);
  }
  return watch;
}

async function start() {
  banner();
  const connected = inShell();
  panel.setBridge(connected);
  const session = await demoSession();
  const watch = watchStart(session);
  if (!connected) {
    term.println("\x1b[33mThis page is not running inside Zenak Terminal: notify and update need the shell.\x1b[0m");
    state.learnedFrom = "nowhere (no shell)";
  } else {
    try {
      // A version put back after an update that did not come up says why, once per start.
      watch.stage = "asking the shell for plugin:updater|last_rollback";
      state.rollback = await invoke("plugin:updater|last_rollback").catch(() => null);
      watch.stage = "checking for an update through the shell (plugin:updater|check)";
      Object.assign(state, await discoverVersion());
      panel.log(`running ${state.running}`, "ok");
      if (state.rollback) {
        panel.log(state.rollback.message, "error");
      }
    } catch (error) {
      state.learnedFrom = `nowhere: the update check failed (${error})`;
      panel.log(`update check failed: ${error}`, "error");
      report("error", { command: "check", error: String(error) });
    }
  }
  watch.done?.();
  // Highlight the version when this load is the restart that an update of this session led to.
  const justUpdated = Boolean(state.running) && state.running === session.installedVersion;
  panel.setRunningVersion(state.running, { fresh: justUpdated });
  panel.setOffer(state.offer);
  const version = state.running ? `\x1b[1;32m${state.running}\x1b[0m` : "\x1b[90m(version unknown)\x1b[0m";
  term.println(`Zenak Terminal ${version} — type \x1b[36mhelp\x1b[0m to see what it can do.`);
  if (state.rollback) {
    term.println(`\x1b[31mThe update did not come up: ${state.rollback.message}\x1b[0m`);
  }
  if (justUpdated || state.rollback) {
    const note = localStorage.getItem(UPDATE_NOTE_KEY);
    term.println(note ? `\x1b[32m✔\x1b[0m local storage kept across the restart ("${note}")`
                      : "\x1b[31mLocal storage written before the restart is gone.\x1b[0m");
  }
  if (state.offer) {
    term.println(`\x1b[33mUpdate ${state.offer.version} is available: type \x1b[36mupdate\x1b[33m.\x1b[0m`);
  }
  term.prompt();
  term.focus();

  for (const button of document.querySelectorAll("button[data-command]")) {
    button.addEventListener("click", () => {
      term.type(button.dataset.command, 8);
      term.focus();
    });
  }

  if (session.tour && !connected) {
    // Nothing of the tour can work without the bridge; say so instead of touring a plain page.
    report("error", { command: "tour", error: "window.__SHELL_INTERNALS__ is missing: the page has no bridge to the shell" });
  } else if (session.tour) {
    await runTour(term, state, session);
  } else {
    report("loaded", { version: state.running, offered: state.offer?.version ?? null });
  }
}

start();
