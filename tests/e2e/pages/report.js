// Posts one finding to the harness. keepalive lets a report outlive a navigation.
window.report = (event, fields = {}) =>
  fetch("/report", { method: "POST", body: JSON.stringify(Object.assign({ event }, fields)), keepalive: true });
// Uncaught errors of the page are reported too, so that a case that waits in vain says why.
window.addEventListener("error", (event) => report("page-error", { message: String(event.message), line: event.lineno }));
window.addEventListener("unhandledrejection", (event) => report("page-error", { message: String(event.reason) }));
