// The page side of the transport: every call goes as a POST to the "ipc" custom scheme until
// that road fails once in this document, then as JSON to the "ipc" script message handler.
;(function () {
  'use strict'
  const osName = __TEMPLATE_os_name__
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__
  // Private to this scope: no object the page can read holds it. Documents of the trusted
  // origin (the web terminal) use a key of their own, and only documents on that origin's site
  // are given this script with it; every other document, one on the same host with another
  // port included, uses the other key. The document's own origin decides, read before any
  // script of the page runs: a document of the trusted origin's address whose origin is opaque
  // (served with a sandboxing policy, a data: document) has the origin "null" and is not the
  // web terminal, whatever window.location says.
  const trustedOrigin = __TEMPLATE_trusted_origin__
  const trustedKey = __TEMPLATE_trusted_key__
  const isTrustedOrigin = trustedKey !== null && self.origin === trustedOrigin
  const invokeKey = isTrustedOrigin ? trustedKey : __TEMPLATE_invoke_key__
  const toIpcKey = '__SHELL_TO_IPC_KEY__'

  // The built-ins that the key passes through, taken before any script of the page runs: a
  // page that later replaces or wraps `fetch`, `Headers`, `JSON.stringify` or `Reflect.apply`,
  // or puts accessors on `Object.prototype`, must not see the key. The objects that hold it
  // have no prototype, and it is only ever written into text by the original JSON writer.
  // The functions that write it (keyedHeaders, messageText) call nothing else: every value of
  // the page's reaches them already as text, so no code of the page runs while they do, and
  // (this script being strict) no function of the page can reach them through `.caller`.
  const apply = Reflect.apply
  const createObject = Object.create
  const writeJson = JSON.stringify
  const originalFetch = window.fetch
  const HeaderList = window.Headers
  const headerEntries = window.Headers.prototype.entries
  const nextHeader = Object.getPrototypeOf(apply(headerEntries, new HeaderList(), [])).next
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

  // The page's own request headers as a record without a prototype, read through a fresh
  // header list as fetch would read them, less the four that the transport sets.
  function pageHeaderRecord(pageHeaders) {
    const record = createObject(null)
    if (pageHeaders) {
      const entries = apply(headerEntries, new HeaderList(pageHeaders), [])
      for (let entry = apply(nextHeader, entries, []); !entry.done; entry = apply(nextHeader, entries, [])) {
        const name = entry.value[0]
        if (!(name in ownHeaderNames)) record[name] = entry.value[1]
      }
    }
    return record
  }

  // The four headers of the transport, added to a record of pageHeaderRecord; all three
  // values are text already.
  function keyedHeaders(record, contentType, callbackText, errorText) {
    record['Content-Type'] = contentType
    record['Shell-Callback'] = callbackText
    record['Shell-Error'] = errorText
    record['Shell-Invoke-Key'] = invokeKey
    return record
  }

  // The text of a message-handler message, member by member in the order cmd, callback, error,
  // options, payload and key. Each member comes as its JSON text, or as undefined when its
  // value has no JSON form, and is then left out, as JSON.stringify leaves it out of an object.
  function messageText(cmdJson, callbackJson, errorJson, optionsJson, payloadJson) {
    let text = ''
    const member = function (name, json) {
      if (typeof json === 'string') text += (text === '' ? '{' : ',') + writeJson(name) + ':' + json
    }
    member('cmd', cmdJson)
    member('callback', callbackJson)
    member('error', errorJson)
    member('options', optionsJson)
    member('payload', payloadJson)
    member('__SHELL_INVOKE_KEY__', writeJson(invokeKey))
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
      const url = window.__SHELL_INTERNALS__.convertFileSrc(cmd, 'ipc')
      // A header list that fetch could not send fails the request, as fetch itself would.
      // Every header value is made text before the key is added.
      try {
        const record = pageHeaderRecord(options && options.headers)
        init.headers = keyedHeaders(record, encoded.contentType, '' + callback, '' + error)
      } catch (e) {
        fallBack(e)
        return
      }

      apply(originalFetch, window, [url, init])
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
      // The page's values become text here, by the page's own means where it has replaced
      // them; the key is added afterwards, to text only.
      const text = messageText(writeJson(cmd), writeJson(callback), writeJson(error), toJson(copy), toJson(payload))
      window.ipc.postMessage(text)
    }
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, 'postMessage', { value: sendIpcMessage })
  // Which key this document holds, for the shell's replies: a reply to a call made with one
  // key runs only in a document that holds the same (read-only, so no page can claim the other).
  Object.defineProperty(window.__SHELL_INTERNALS__, 'isTrustedOrigin', { value: isTrustedOrigin })
})()
