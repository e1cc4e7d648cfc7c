// The floor's page side: the least a page needs to call the floor program and get its reply on
// both roads. Same shape as the shell's bridge global (invoke, runCallback, transformCallback),
// so one bench page drives either program; no payload classification, no invoke key.
;(function () {
  const callbacks = new Map()
  let schemeFailed = false

  function uid() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0]
  }

  function transformCallback(callback, once) {
    const id = uid()
    callbacks.set(id, function (data) {
      if (once) callbacks.delete(id)
      return callback && callback(data)
    })
    return id
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id)
    if (callback) callback(data)
  }

  function send(message) {
    if (!schemeFailed) {
      const headers = Object.assign({}, (message.options && message.options.headers) || {})
      headers['Content-Type'] = 'application/json'
      headers['Shell-Callback'] = String(message.callback)
      headers['Shell-Error'] = String(message.error)
      fetch('ipc://localhost/' + encodeURIComponent(message.cmd), {
        method: 'POST',
        body: JSON.stringify(message.payload),
        headers: headers
      })
        .then(function (response) {
          const target = response.headers.get('Shell-Response') === 'ok' ? message.callback : message.error
          const type = (response.headers.get('content-type') || '').split(',')[0]
          const body = type === 'application/json' ? response.json()
            : type === 'text/plain' ? response.text() : response.arrayBuffer()
          return body.then(function (value) { return [target, value] })
        })
        .then(
          function (reply) { runCallback(reply[0], reply[1]) },
          function () {
            schemeFailed = true
            send(message)
          })
    } else {
      window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({
        cmd: message.cmd,
        callback: message.callback,
        error: message.error,
        payload: message.payload,
        options: message.options
      }))
    }
  }

  function invoke(cmd, payload, options) {
    if (payload === undefined) payload = {}
    return new Promise(function (resolve, reject) {
      const callback = transformCallback(function (value) {
        callbacks.delete(error)
        resolve(value)
      }, true)
      const error = transformCallback(function (value) {
        callbacks.delete(callback)
        reject(value)
      }, true)
      send({ cmd: cmd, callback: callback, error: error, payload: payload, options: options })
    })
  }

  Object.defineProperty(window, '__SHELL_INTERNALS__', {
    value: { invoke: invoke, runCallback: runCallback, transformCallback: transformCallback, callbacks: callbacks }
  })
})()
