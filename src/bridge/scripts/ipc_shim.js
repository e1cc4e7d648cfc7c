// window.ipc: hands a string to the web view's script message handler named "ipc". The handler
// and its method are taken now, before any script of the page runs, so that a page that later
// replaces `window.webkit` or the handler's prototype never sees a message (which carries the
// invoke key). Where the engine itself already gave the document `window.ipc` (the GTK shell's
// web-process extension, which names the posting frame to the shell), that one is the road and
// this script does nothing: no page script has run yet, so it cannot be the page's.
;(function () {
  'use strict'
  if (Object.prototype.hasOwnProperty.call(window, 'ipc')) return
  const apply = Reflect.apply
  const handler = window.webkit.messageHandlers.ipc
  const post = handler.postMessage
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        apply(post, handler, [message])
      }
    })
  })
})()
