// Tells the demo server what the page just did. The server prints it, and in an unattended run
// takes a screenshot before it answers, so a step is awaited until its picture exists.

export async function report(step, detail = {}) {
  try {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), 10000);
    await fetch("/demo/report", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ step, ...detail }),
      signal: controller.signal,
    });
    clearTimeout(timer);
  } catch {
    // The demo server is an observer; the terminal works without it.
  }
}

export async function demoSession() {
  try {
    const response = await fetch("/demo/session", { cache: "no-store" });
    return await response.json();
  } catch {
    return { tour: false };
  }
}
