// window.ipc: hands a string to the web view's script message handler named "ipc".
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage: function (message) {
      window.webkit.messageHandlers.ipc.postMessage(message)
    }
  })
})
