// Records every call that takes the message-handler road: the transport writes the options of
// such a call (which carry `customProtocolIpcBlocked`) with the page's JSON.stringify, so a
// wrapper sees them. The message itself, which holds the invoke key, never passes through
// anything the page can replace.
window.messageRoad = [];
(function () {
  const stringify = JSON.stringify;
  const hasOwn = Object.prototype.hasOwnProperty;
  JSON.stringify = function (...args) {
    const value = args[0];
    if (value !== null && typeof value === "object" && hasOwn.call(value, "customProtocolIpcBlocked")) {
      window.messageRoad.push({ options: JSON.parse(stringify(value)) });
    }
    return stringify.apply(this, args);
  };
})();
