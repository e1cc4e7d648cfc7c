// Update requests that the harness's server holds without answering: "X-Stall: head" gets no
// response at all, "X-Stall: body" gets the head of a long body and then nothing.
window.stalls = (() => {
  const invoke = (cmd, args) => window.__SHELL_INTERNALS__.invoke(cmd, args);
  // How many held requests the server has seen so far.
  const heldSoFar = async () => (await (await fetch("/stalled")).json()).count;
  const channel = () => `__CHANNEL__:${window.__SHELL_INTERNALS__.transformCallback(() => {})}`;

  // Starts `checks` checks held before the head and `downloads` downloads held after it, then
  // waits until the server holds every one of them. Returns the calls (settled ones say how)
  // and how many the server held.
  async function hold({ checks = 0, downloads = 0, waitMs = 30000 }) {
    const before = await heldSoFar();
    const offer = await invoke("plugin:updater|check");
    const calls = [];
    const track = (promise) => {
      const call = { settled: null };
      outcome(promise).then((got) => { call.settled = got; });
      calls.push(call);
    };
    for (let i = 0; i < checks; ++i) track(invoke("plugin:updater|check", { headers: [["x-stall", "head"]] }));
    for (let i = 0; i < downloads; ++i) {
      track(invoke("plugin:updater|download", { rid: offer.rid, onEvent: channel(), headers: [["x-stall", "body"]] }));
    }
    const wanted = checks + downloads;
    const deadline = performance.now() + waitMs;
    let held = 0;
    while ((held = (await heldSoFar()) - before) < wanted && performance.now() < deadline) {
      await new Promise((done) => setTimeout(done, 100));
    }
    // The first launch of a case finds the server holding nothing yet.
    return { offer, calls, held, wanted, first: before === 0 };
  }
  return { hold };
})();
