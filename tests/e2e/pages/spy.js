// Records every call message that takes the message-handler road: the transport encodes the
// whole message with JSON.stringify at call time, so a wrapper sees it. Only the road and the
// options are kept; the invoke key in the message is never reported.
window.messageRoad = [];
(function () {
  const stringify = JSON.stringify;
  JSON.stringify = function (...args) {
    const text = stringify.apply(this, args);
    if (typeof text === "string" && text.includes("__SHELL_INVOKE_KEY__")) {
      try {
        const message = JSON.parse(text);
        window.messageRoad.push({ cmd: message.cmd, options: message.options });
      } catch (e) {}
    }
    return text;
  };
})();
