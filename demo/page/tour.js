// The unattended tour: the demo server asks for it when no one is at the screen. The page
// types each command as a user would and reports every step, so the server can take a
// screenshot of it and tell whether the restarted shell runs the new version.

import { invoke } from "./bridge.js";
import { report } from "./report.js";
import { UPDATE_NOTE_KEY } from "./update.js";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const updateNote = () => localStorage.getItem(UPDATE_NOTE_KEY);

export async function runTour(term, state, session) {
  if (session.restartAfterUpdate === "now" && !state.rollback && state.running === session.installedVersion) {
    // The updated version restarts the shell at once, as a page may right after it loaded:
    // the restart must keep this version, not count as a start that failed.
    await report("restarting", { version: state.running, sinceStart: Math.round(performance.now()), updateNote: updateNote() });
    await invoke("plugin:process|restart");
    return;
  }
  await sleep(600);
  await report("loaded", { version: state.running, offered: state.offer?.version ?? null });
  if (state.rollback) {
    // The update did not come up and this is the version put back: the tour ends here rather
    // than offer the same update again.
    await report("rolled-back", { version: state.running, rollback: state.rollback, updateNote: updateNote() });
    return;
  }
  if (!state.offer) {
    // After the restart: nothing newer is offered any more; show the version the shell reports.
    await term.type("version");
    await sleep(400);
    await report("restarted", { version: state.running, updateNote: updateNote() });
    return;
  }
  await term.type("help");
  await report("help", { version: state.running });
  await term.type("version");
  await report("version", { version: state.running });
  await term.type("notify Hello from the Zenak Terminal demo");
  await sleep(1500); // let the notification server draw its popup before the screenshot
  await report("notify", { version: state.running });
  // Ends in a restart; the next page load continues above.
  await term.type("update");
}
