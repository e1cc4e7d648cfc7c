// The page side of the transport: every call goes as a POST to the "ipc" custom scheme until
// that road fails once in this document, then as JSON to the "ipc" script message handler.
;(function () {
  const osName = __TEMPLATE_os_name__
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__
  // Private to this scope: no object the page can read holds it. Documents of the trusted
  // origin (the web terminal) use a key of their own, and only documents on that origin's site
  // are given this script with it; every other document, one on the same host with another
  // port included, uses the other key. window.location cannot be redefined by the page, and
  // no script of the page has run yet.
  const trustedOrigin = __TEMPLATE_trusted_origin__
  const trustedKey = __TEMPLATE_trusted_key__
  const invokeKey =
    trustedKey !== null && window.location.origin === trustedOrigin ? trustedKey : __TEMPLATE_invoke_key__
  const toIpcKey = '__SHELL_TO_IPC_KEY__'

  // The built-ins that the key passes through, taken before any script of the page runs: a
  // page that later replaces or wraps `fetch`, `Headers`, `JSON.stringify` or `Reflect.apply`,
  // or puts accessors on `Object.prototype`, must not see the key. The objects that hold it
  // have no prototype, and it is only ever written into text by the original JSON writer.
  const apply = Reflect.apply
  const createObject = Object.create
  const writeJson = JSON.stringify
  const originalFetch = window.fetch
  const HeaderList = window.Headers
  const headerEntries = window.Headers.prototype.entries
  const ownHeaderNames = createObject(null)
  ownHeaderNames['content-type'] = ownHeaderNames['shell-callback'] = true
  ownHeaderNames['shell-error'] = ownHeaderNames['shell-invoke-key'] = true

  // Set by the first failure of the custom-scheme road; lives as long as the document.
  let customProtocolIpcFailed = false

  // Android cannot read request bodies in its scheme handler, so it uses the custom scheme
  // only to fetch channel data.
  const canUseCustomProtocol = osName !== 'android'

  // Only the page's own values pass through here, so the page's JSON writer may be used.
  function toJson(payload) {
    return JSON.stringify(payload, function (_key, value) {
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
  }

  function encodePayload(payload) {
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload)) {
      return { contentType: 'application/octet-stream', data: payload }
    }
    return { contentType: 'application/json', data: toJson(payload) }
  }

  // The request headers as a record without a prototype: the page's own (read through a fresh
  // header list, as fetch would read them), then the four of the transport, which replace any
  // of the same name.
  function requestHeaders(pageHeaders, contentType, callback, error) {
    const record = createObject(null)
    if (pageHeaders) {
      const entries = apply(headerEntries, new HeaderList(pageHeaders), [])
      for (let entry = entries.next(); !entry.done; entry = entries.next()) {
        const name = entry.value[0]
        if (!(name in ownHeaderNames)) record[name] = entry.value[1]
      }
    }
    record['Content-Type'] = contentType
    record['Shell-Callback'] = '' + callback
    record['Shell-Error'] = '' + error
    record['Shell-Invoke-Key'] = invokeKey
    return record
  }

  // The text of a message-handler message, member by member in the order cmd, callback, error,
  // options, payload and key; a member whose value has no JSON form is left out, as
  // JSON.stringify leaves it out of an object.
  function messageText(cmd, callback, error, options, payload) {
    const members = [
      ['cmd', writeJson(cmd)],
      ['callback', writeJson(callback)],
      ['error', writeJson(error)],
      ['options', toJson(options)],
      ['payload', toJson(payload)],
      ['__SHELL_INVOKE_KEY__', writeJson(invokeKey)]
    ]
    let text = ''
    for (let i = 0; i < members.length; ++i) {
      if (typeof members[i][1] === 'string') {
        text += (text === '' ? '{' : ',') + writeJson(members[i][0]) + ':' + members[i][1]
      }
    }
    return text + '}'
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

    // The custom road failed: this call and every later one of the document take the message
    // handler.
    function fallBack(e) {
      console.warn('IPC custom protocol failed, the postMessage interface will be used from now on', e)
      customProtocolIpcFailed = true
      sendIpcMessage(message)
    }

    if (!customProtocolIpcFailed && (canUseCustomProtocol || cmd === fetchChannelDataCommand)) {
      const encoded = encodePayload(payload)
      const init = createObject(null)
      init.method = 'POST'
      init.body = encoded.data
      // A header list that fetch could not send fails the request, as fetch itself would.
      try {
        init.headers = requestHeaders(options && options.headers, encoded.contentType, callback, error)
      } catch (e) {
        fallBack(e)
        return
      }

      apply(originalFetch, window, [window.__SHELL_INTERNALS__.convertFileSrc(cmd, 'ipc'), init])
        .then(function (response) {
          return readResponse(response, callback, error)
        })
        // The callback runs outside the fallback handler: a call that was answered is
        // never sent a second time.
        .then(
          function (reply) {
            window.__SHELL_INTERNALS__.runCallback(reply[0], reply[1])
          },
          fallBack
        )
    } else {
      const copy = Object.assign({}, options, { customProtocolIpcBlocked: customProtocolIpcFailed })
      if (copy.headers !== undefined) {
        copy.headers = headersObject(copy.headers)
      }
      window.ipc.postMessage(messageText(cmd, callback, error, copy, payload))
    }
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, 'postMessage', { value: sendIpcMessage })
})()
