// The `update` command: check the feed, download with progress, install, restart.

import { invoke, openChannel } from "./bridge.js";
import { formatBytes } from "./panel.js";
import { report } from "./report.js";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Local storage written right before the update's restart, as a terminal keeps its settings
// and drafts: the version that comes up (the new one, or the one put back) finds it there.
export const UPDATE_NOTE_KEY = "zenak-demo.update-note";

function progressLine(received, total) {
  const width = 32;
  if (!total) {
    return `  downloading  ${formatBytes(received)}`;
  }
  const fraction = Math.min(1, received / total);
  const filled = Math.round(fraction * width);
  const bar = "\x1b[32m" + "█".repeat(filled) + "\x1b[90m" + "░".repeat(width - filled) + "\x1b[0m";
  return `  ${bar} ${String(Math.round(fraction * 100)).padStart(3)}%  ${formatBytes(received)} / ${formatBytes(total)}`;
}

// Prints what the check found; returns the offer (or null).
export async function checkForUpdate(term, panel, state) {
  term.println("Checking the update feed…");
  const offer = await invoke("plugin:updater|check", {});
  panel.setOffer(offer);
  if (!offer) {
    term.println(`\x1b[32mZenak Terminal ${state.running ?? ""} is up to date.\x1b[0m`);
    return null;
  }
  state.running = offer.currentVersion;
  panel.setRunningVersion(offer.currentVersion);
  term.println(`\x1b[1mUpdate available:\x1b[0m ${offer.currentVersion} → \x1b[1;32m${offer.version}\x1b[0m`);
  if (offer.date) {
    term.println(`  published  ${offer.date}`);
  }
  if (offer.body) {
    for (const line of offer.body.split("\n")) {
      term.println(`  \x1b[90m│\x1b[0m ${line}`);
    }
  }
  return offer;
}

export async function runUpdate(term, panel, state) {
  const offer = await checkForUpdate(term, panel, state);
  if (!offer) {
    return;
  }
  panel.log(`update ${offer.version} offered`);
  await report("update-offered", { version: offer.currentVersion, offered: offer.version });

  let total = null;
  let received = 0;
  let halfwayReported = false;
  const channel = openChannel((message) => {
    switch (message?.event) {
      case "Started":
        total = message.data?.contentLength ?? null;
        term.println(`Downloading ${offer.version} (${formatBytes(total)})`);
        break;
      case "Progress":
        received += message.data.chunkLength;
        term.progress(progressLine(received, total));
        panel.setProgress(received, total);
        if (!halfwayReported && total && received * 2 >= total) {
          halfwayReported = true;
          report("download-progress", { received, total }); // not awaited: the download goes on
        }
        break;
      case "Finished":
        term.progress(progressLine(received, total));
        term.endProgress();
        break;
    }
  });

  let packageHandle;
  try {
    packageHandle = await invoke("plugin:updater|download", { rid: offer.rid, onEvent: channel.argument });
  } finally {
    // The channel's end marker follows the command's end; do not hang if it were lost.
    await Promise.race([channel.ended, sleep(5000)]);
  }
  term.println(`\x1b[32m✔\x1b[0m signature verified against the public key built into the shell`);
  panel.setProgressText(`${formatBytes(received)} downloaded and verified`);
  panel.log("package downloaded and verified", "ok");

  term.println("Installing over the running application bundle…");
  await invoke("plugin:updater|install", { updateRid: offer.rid, bytesRid: packageHandle });
  term.println(`\x1b[32m✔\x1b[0m installed ${offer.version}; restarting in a moment`);
  panel.log(`${offer.version} installed`, "ok");
  await report("installed", { version: offer.currentVersion, installed: offer.version });

  await sleep(1200);
  localStorage.setItem(UPDATE_NOTE_KEY, `written by ${offer.currentVersion} before installing ${offer.version}`);
  await invoke("plugin:process|restart");
}
