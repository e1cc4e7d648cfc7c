// Posts one finding to the harness. keepalive lets a report outlive a navigation.
window.report = (event, fields = {}) =>
  fetch("/report", { method: "POST", body: JSON.stringify(Object.assign({ event }, fields)), keepalive: true });
