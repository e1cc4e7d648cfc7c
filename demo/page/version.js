// Finding out which version of the shell is running.
//
// The bridge hands the page its running version in one place: the `currentVersion` of an
// update check that offers a release. When the feed offers nothing newer the check answers
// null, so the page asks again with downgrades allowed and a header that makes the demo feed
// answer with a placeholder release (version 0.0.0-probe, which differs from every real
// version). That check is offered too, and its `currentVersion` is the running binary's own.
// The placeholder is never downloaded: its signature is not even base64, so a download of it
// would fail verification. Each probe leaves one unused update handle in the shell until it
// exits, which is harmless.

import { invoke } from "./bridge.js";

export const PROBE_HEADER = "X-Zenak-Demo-Probe";

// { running, offer, learnedFrom }: offer is the check's metadata when a newer release exists.
export async function discoverVersion() {
  const offer = await invoke("plugin:updater|check", {});
  if (offer) {
    return { running: offer.currentVersion, offer, learnedFrom: "the update check" };
  }
  const probe = await invoke("plugin:updater|check", {
    headers: [[PROBE_HEADER, "current-version"]],
    allowDowngrades: true,
  });
  return {
    running: probe ? probe.currentVersion : null,
    offer: null,
    learnedFrom: "a version probe (the feed offers nothing newer)",
  };
}
