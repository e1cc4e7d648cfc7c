// The page side of the transport: every call goes as a POST to the "ipc" custom scheme until
// that road fails once in this document, then as JSON to the "ipc" script message handler.
;(function () {
  const osName = __TEMPLATE_os_name__
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__
  // Private to this scope: no object the page can read holds it.
  const invokeKey = __TEMPLATE_invoke_key__
  const toIpcKey = '__SHELL_TO_IPC_KEY__'

  // Set by the first failure of the custom-scheme road; lives as long as the document.
  let customProtocolIpcFailed = false

  // Android cannot read request bodies in its scheme handler, so it uses the custom scheme
  // only to fetch channel data.
  const canUseCustomProtocol = osName !== 'android'

  function encodePayload(payload) {
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload)) {
      return { contentType: 'application/octet-stream', data: payload }
    }
    const data = JSON.stringify(payload, function (_key, value) {
      if (value instanceof Map) {
        return Object.fromEntries(value.entries())
      } else if (value instanceof Uint8Array) {
        return Array.from(value)
      } else if (value instanceof ArrayBuffer) {
        return Array.from(new Uint8Array(value))
      } else if (typeof value === 'object' && value !== null && toIpcKey in value) {
        return value[toIpcKey]()
      }
      return value
    })
    return { contentType: 'application/json', data: data }
  }

  function readResponse(response, callback, error) {
    const target = response.headers.get('Shell-Response') === 'ok' ? callback : error
    const contentType = (response.headers.get('content-type') || '').split(',')[0]
    let body
    switch (contentType) {
      case 'application/json':
        body = response.json()
        break
      case 'text/plain':
        body = response.text()
        break
      default:
        body = response.arrayBuffer()
    }
    return body.then(function (value) {
      return [target, value]
    })
  }

  function headersObject(headers) {
    if (typeof Headers !== 'undefined' && headers instanceof Headers) {
      return Object.fromEntries(headers.entries())
    }
    return headers
  }

  function sendIpcMessage(message) {
    const cmd = message.cmd
    const callback = message.callback
    const error = message.error
    const payload = message.payload
    const options = message.options

    if (!customProtocolIpcFailed && (canUseCustomProtocol || cmd === fetchChannelDataCommand)) {
      const encoded = encodePayload(payload)
      const headers = new Headers((options && options.headers) || {})
      headers.set('Content-Type', encoded.contentType)
      headers.set('Shell-Callback', callback)
      headers.set('Shell-Error', error)
      headers.set('Shell-Invoke-Key', invokeKey)

      fetch(window.__SHELL_INTERNALS__.convertFileSrc(cmd, 'ipc'), {
        method: 'POST',
        body: encoded.data,
        headers: headers
      })
        .then(function (response) {
          return readResponse(response, callback, error)
        })
        // The callback runs outside the fallback handler: a call that was answered is
        // never sent a second time.
        .then(
          function (reply) {
            window.__SHELL_INTERNALS__.runCallback(reply[0], reply[1])
          },
          function (e) {
            console.warn(
              'IPC custom protocol failed, the postMessage interface will be used from now on',
              e
            )
            customProtocolIpcFailed = true
            sendIpcMessage(message)
          }
        )
    } else {
      const copy = Object.assign({}, options, { customProtocolIpcBlocked: customProtocolIpcFailed })
      if (copy.headers !== undefined) {
        copy.headers = headersObject(copy.headers)
      }
      const encoded = encodePayload({
        cmd: cmd,
        callback: callback,
        error: error,
        options: copy,
        payload: payload,
        __SHELL_INVOKE_KEY__: invokeKey
      })
      window.ipc.postMessage(encoded.data)
    }
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, 'postMessage', { value: sendIpcMessage })
})()
