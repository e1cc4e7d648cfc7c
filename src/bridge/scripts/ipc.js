// The dispatcher: hands a call message to the transport as the pattern requires.
;(function () {
  'use strict'
  const pattern = window.__SHELL_INTERNALS__.__SHELL_PATTERN__.pattern
  const isolationOrigin = __TEMPLATE_isolation_origin__

  function ipc(message) {
    if (pattern === 'brownfield') {
      window.__SHELL_INTERNALS__.postMessage(message)
    } else if (pattern === 'isolation') {
      // Relayed through the isolation frame, which encrypts and posts it on.
      const frame = document.querySelector('iframe#__shell-isolation-frame')
      if (frame && frame.contentWindow && isolationOrigin) {
        frame.contentWindow.postMessage(message, isolationOrigin)
      } else {
        console.error('the isolation frame is not ready; the call was not sent')
      }
    } else if (pattern === 'error') {
      console.error('the pattern is set to "error"; no call can be sent')
    } else {
      console.error('unknown pattern "' + pattern + '"; the call was not sent')
    }
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, 'ipc', { value: Object.freeze(ipc) })
})()
