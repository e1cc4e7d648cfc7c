// Reports every mousedown and mouseup the page sees, the synthetic ones of the extra mouse
// buttons among them. Loaded with "?cancel", the page cancels each mouseup.
const cancelMouseUp = location.search === "?cancel";
for (const type of ["mousedown", "mouseup"]) {
  window.addEventListener(type, (event) => {
    if (cancelMouseUp && type === "mouseup") event.preventDefault();
    report("mouse", { type, button: event.button, buttons: event.buttons, clientX: event.clientX,
                      clientY: event.clientY, isTrusted: event.isTrusted, target: event.target.id || event.target.tagName,
                      defaultPrevented: event.defaultPrevented, page: document.title });
  });
}
