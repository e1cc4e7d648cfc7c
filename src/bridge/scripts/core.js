// Callbacks, invoke and file addresses.
;(function () {
  'use strict'
  const osName = __TEMPLATE_os_name__
  const protocolScheme = __TEMPLATE_protocol_scheme__
  const internals = window.__SHELL_INTERNALS__

  const callbacks = new Map()

  function uid() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0]
  }

  function unregisterCallback(id) {
    callbacks.delete(id)
  }

  function transformCallback(callback, once) {
    // An id that a registered callback still holds is drawn again: sharing one would hand one
    // call's reply to another and leave the first unanswered (among many calls in flight, a
    // random 32-bit id repeats about once per million calls).
    let identifier = uid()
    while (callbacks.has(identifier)) {
      identifier = uid()
    }
    callbacks.set(identifier, function (data) {
      if (once) {
        unregisterCallback(identifier)
      }
      return callback && callback(data)
    })
    return identifier
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id)
    if (callback) {
      callback(data)
    } else {
      console.warn(
        '[Zenak] Couldn\'t find callback id ' + id + '. This can happen when the page is ' +
          'reloaded while an asynchronous command is still running.'
      )
    }
  }

  function convertFileSrc(filePath, protocol) {
    if (protocol === undefined) {
      protocol = 'asset'
    }
    const path = encodeURIComponent(filePath)
    return osName === 'windows' || osName === 'android'
      ? protocolScheme + '://' + protocol + '.localhost/' + path
      : protocol + '://localhost/' + path
  }

  // Calls made before the dispatcher exists wait here; checked every 50 ms.
  const ipcQueue = []
  let waitingForIpc = false

  function waitForIpc() {
    if ('ipc' in internals) {
      waitingForIpc = false
      const actions = ipcQueue.splice(0, ipcQueue.length)
      for (const action of actions) {
        action()
      }
    } else {
      setTimeout(waitForIpc, 50)
    }
  }

  function invoke(cmd, payload, options) {
    if (payload === undefined) {
      payload = {}
    }
    return new Promise(function (resolve, reject) {
      const callback = transformCallback(function (result) {
        resolve(result)
        unregisterCallback(error)
      }, true)
      const error = transformCallback(function (e) {
        reject(e)
        unregisterCallback(callback)
      }, true)

      const action = function () {
        internals.ipc({ cmd: cmd, callback: callback, error: error, payload: payload, options: options })
      }
      if ('ipc' in internals) {
        action()
      } else {
        ipcQueue.push(action)
        if (!waitingForIpc) {
          waitingForIpc = true
          setTimeout(waitForIpc, 50)
        }
      }
    })
  }

  Object.defineProperty(internals, 'callbacks', { value: callbacks })
  Object.defineProperty(internals, 'transformCallback', { value: transformCallback })
  Object.defineProperty(internals, 'unregisterCallback', { value: unregisterCallback })
  Object.defineProperty(internals, 'runCallback', { value: runCallback })
  Object.defineProperty(internals, 'convertFileSrc', { value: convertFileSrc })
  Object.defineProperty(internals, 'invoke', { value: invoke })
})()
