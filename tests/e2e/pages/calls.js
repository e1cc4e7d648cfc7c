// Helpers of the pages that call the bridge.
// outcome(promise): { result } or { error } (an error that is not a string as its text).
window.outcome = (promise) => promise.then(
  (result) => ({ result }),
  (error) => ({ error: typeof error === "string" ? error : String(error) }));

// The road this load's calls take: loaded with "?road=message", the page is served with a
// policy that blocks the ipc scheme, so the transport falls back to the message handler.
window.road = new URLSearchParams(location.search).get("road") === "message" ? "message" : "custom";

// Loads this page again with extra query parameters.
window.reloadWith = (parameters) => {
  const query = new URLSearchParams(location.search);
  for (const [name, value] of Object.entries(parameters)) query.set(name, value);
  location.href = location.pathname + "?" + query.toString();
};

// A call that must answer on any page of the web terminal origin.
window.controlCall = () => outcome(window.__SHELL_INTERNALS__.invoke("plugin:notification|is_permission_granted"));
