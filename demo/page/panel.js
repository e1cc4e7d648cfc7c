// The side panel: badges, update facts, the download progress bar and the activity list.

const byId = (id) => document.getElementById(id);

export function formatBytes(count) {
  if (count === null || count === undefined) {
    return "?";
  }
  if (count < 1024) {
    return `${count} B`;
  }
  if (count < 1024 * 1024) {
    return `${(count / 1024).toFixed(1)} KiB`;
  }
  return `${(count / (1024 * 1024)).toFixed(1)} MiB`;
}

export class Panel {
  setBridge(connected) {
    const badge = byId("bridge-badge");
    badge.textContent = connected ? "bridge: connected" : "bridge: not in the shell";
    badge.className = "badge " + (connected ? "ok" : "warn");
  }

  setRunningVersion(version, { fresh = false } = {}) {
    const badge = byId("version-badge");
    badge.textContent = version ? `version: ${version}` : "version: unknown";
    badge.classList.toggle("fresh", fresh);
    byId("fact-running").textContent = version ?? "unknown";
  }

  setOffer(offer) {
    byId("fact-offered").textContent = offer
      ? `${offer.version}${offer.date ? ` (${offer.date.slice(0, 10)})` : ""}`
      : "nothing newer";
    byId("fact-notes").textContent = offer?.body ?? "–";
  }

  setProgress(received, total) {
    const fraction = total ? Math.min(1, received / total) : null;
    byId("progress-bar").style.width = fraction === null ? "100%" : `${(fraction * 100).toFixed(1)}%`;
    byId("progress-text").textContent = fraction === null
      ? `${formatBytes(received)} received`
      : `${formatBytes(received)} of ${formatBytes(total)} (${Math.round(fraction * 100)}%)`;
  }

  setProgressText(text) {
    byId("progress-text").textContent = text;
  }

  log(text, kind = "") {
    const item = document.createElement("li");
    item.textContent = `${new Date().toLocaleTimeString()}  ${text}`;
    if (kind) {
      item.className = kind;
    }
    const list = byId("activity");
    list.prepend(item);
    while (list.children.length > 12) {
      list.lastElementChild.remove();
    }
  }
}
