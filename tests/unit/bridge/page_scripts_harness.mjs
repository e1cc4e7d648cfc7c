// Runs the generated page scripts (written by page_scripts_test.cpp) in a scripted page and
// checks what a hosted page relies on. Usage:
//   node page_scripts_harness.mjs <dir> <os> <key> [<trusted origin> <other key>]
// <key> is the key that a page of the default origin uses. With a trusted origin the scripts
// are those of its site, the default page's own origin is the trusted one, and the other key
// is the one the site's other documents use.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import vm from 'node:vm'
import { webcrypto } from 'node:crypto'

const [dir, osName, invokeKey, trustedOrigin, otherKey] = process.argv.slice(2)
const keys = otherKey ? [invokeKey, otherKey] : [invokeKey]
const defaultOrigin = trustedOrigin ?? 'https://page.example.net'
const callerWalkSource = fs.readFileSync(path.join(import.meta.dirname, '../../e2e/pages/caller_walk.js'), 'utf8')
const scriptFiles = fs.readdirSync(dir).filter((f) => /^\d+_script\.js$/.test(f)).sort()

const tick = () => new Promise((resolve) => setTimeout(resolve, 0))

function jsonResponse(value, ok = true) {
  return new Response(JSON.stringify(value), {
    headers: { 'Shell-Response': ok ? 'ok' : 'error', 'Content-Type': 'application/json' }
  })
}

// A crypto whose random draws come from `values` first, then from the real source.
function scriptedCrypto(values) {
  return {
    getRandomValues(array) {
      webcrypto.getRandomValues(array)
      for (let i = 0; i < array.length && values.length; ++i) array[i] = values.shift()
      return array
    }
  }
}

// A fresh page with the scripts loaded. `respond(url, init)` answers the page's fetches. The
// document's own origin is `origin` ("null" when opaque), its address's is `locationOrigin`.
async function makePage(respond = () => new Promise(() => {}), pageCrypto = webcrypto,
  { origin = defaultOrigin, locationOrigin = origin } = {}) {
  const log = { warn: [], error: [], fetches: [], posted: [], listeners: {} }
  // Calls made while the scripts load stay unanswered; the case's answers start after.
  let answer = () => new Promise(() => {})
  const context = vm.createContext({
    console: {
      log: console.log,
      warn: (...args) => log.warn.push(args.map(String).join(' ')),
      error: (...args) => log.error.push(args.map(String).join(' '))
    },
    crypto: pageCrypto,
    setTimeout,
    Headers,
    fetch: (url, init) => {
      log.fetches.push({ url, init })
      return answer(url, init)
    },
    document: {
      addEventListener: (type, listener) => (log.listeners[type] ??= []).push(listener),
      querySelector: () => null
    },
    __log: log
  })
  vm.runInContext(
    `globalThis.window = globalThis.self = globalThis
     globalThis.origin = ${JSON.stringify(origin)}
     globalThis.location = { origin: ${JSON.stringify(locationOrigin)} }
     window.webkit = { messageHandlers: { ipc: { postMessage: (m) => __log.posted.push(m) } } }
     globalThis.HTMLElement = class HTMLElement {
       constructor(tagName, attributes) { this.tagName = tagName; this.attributes = attributes || {} }
       getAttribute(name) { return name in this.attributes ? this.attributes[name] : null }
       hasAttribute(name) { return name in this.attributes }
     }`,
    context
  )
  for (const file of scriptFiles) {
    vm.runInContext(fs.readFileSync(path.join(dir, file), 'utf8'), context, { filename: file })
  }
  // Scripts may call the shell while loading (the notification shim does); start clean.
  await tick()
  log.warn.length = log.error.length = log.fetches.length = log.posted.length = 0
  answer = respond
  return { context, log, run: (code) => vm.runInContext(code, context) }
}

function headersOf(init) {
  return Object.fromEntries(new Headers(init.headers).entries())
}

const cases = {
  async 'globals are read-only, hidden and permanent'() {
    const { run } = await makePage()
    const expected = {
      window: ['isShell', 'ipc', '__SHELL_INTERNALS__', '__internal_unstable_listeners_function_id__',
        '__SHELL_EVENT_PLUGIN_INTERNALS__', 'print'],
      'window.__SHELL_INTERNALS__': ['postMessage', 'isTrustedOrigin', 'metadata', '__SHELL_PATTERN__', 'ipc', 'callbacks',
        'transformCallback', 'unregisterCallback', 'runCallback', 'convertFileSrc', 'invoke']
    }
    for (const [owner, names] of Object.entries(expected)) {
      for (const name of names) {
        const d = run(`Object.getOwnPropertyDescriptor(${owner}, '${name}')`)
        assert.ok(d && 'value' in d, `${owner}.${name} is defined by value`)
        assert.deepEqual([d.writable, d.enumerable, d.configurable], [false, false, false], `${owner}.${name}`)
      }
    }
    const internals = run('window.__SHELL_INTERNALS__')
    run('window.__SHELL_INTERNALS__ = {}; delete window.__SHELL_INTERNALS__.invoke')
    assert.equal(run('window.__SHELL_INTERNALS__'), internals)
    assert.equal(typeof run('window.__SHELL_INTERNALS__.invoke'), 'function')
    assert.equal(run('window.isShell'), true)
    assert.equal(run('Object.isFrozen(window.ipc)'), true)
    assert.equal(run('Object.isFrozen(window.__SHELL_INTERNALS__.ipc)'), true)
    assert.equal(run('window.__SHELL_INTERNALS__.__SHELL_PATTERN__.pattern'), 'brownfield')
    assert.equal(run('Object.isFrozen(window.__SHELL_INTERNALS__.__SHELL_PATTERN__)'), true)
    assert.equal(run('JSON.stringify(window.__SHELL_INTERNALS__.metadata)'),
      '{"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}}')
    assert.equal(run('JSON.stringify(window.__SHELL_INTERNALS__.plugins.path)'), '{"sep":"/","delimiter":":"}')
    assert.equal(run("window.__SHELL_INTERNALS__.convertFileSrc('plugin:a|b', 'ipc')"), 'ipc://localhost/plugin%3Aa%7Cb')
    assert.equal(run("window.__SHELL_INTERNALS__.convertFileSrc('/x y')"), 'asset://localhost/%2Fx%20y')
    // The key is in no object the page can read.
    assert.ok(!run('JSON.stringify(Object.getOwnPropertyNames(window.__SHELL_INTERNALS__))').includes(invokeKey))
  },

  async 'a call over the custom scheme resolves with the reply'() {
    const { run, log } = await makePage(() => Promise.resolve(jsonResponse({ a: 1 })))
    const pendingBefore = run('window.__SHELL_INTERNALS__.callbacks.size')
    const result = await run(`window.__SHELL_INTERNALS__.invoke('plugin:a|b', { x: 1 },
      { headers: { 'X-Extra': 'e', 'Shell-Callback': 'spoofed', 'Shell-Invoke-Key': 'spoofed' } })`)
    assert.deepEqual({ ...result }, { a: 1 })
    assert.equal(log.fetches.length, 1)
    const { url, init } = log.fetches[0]
    assert.equal(url, 'ipc://localhost/plugin%3Aa%7Cb')
    assert.equal(init.method, 'POST')
    assert.equal(init.body, '{"x":1}')
    const headers = headersOf(init)
    assert.equal(headers['content-type'], 'application/json')
    assert.equal(headers['x-extra'], 'e')
    assert.equal(headers['shell-invoke-key'], invokeKey)
    assert.match(headers['shell-callback'], /^\d+$/)
    assert.match(headers['shell-error'], /^\d+$/)
    // Both once-callbacks are gone after the reply.
    assert.equal(run('window.__SHELL_INTERNALS__.callbacks.size'), pendingBefore)
  },

  async 'errors reject, and bodies are read by content type'() {
    const replies = [
      jsonResponse('refused', false),
      new Response('only POST and OPTIONS are allowed', { status: 405, headers: { 'Content-Type': 'text/plain' } }),
      new Response(new Uint8Array([1, 2, 3]), { headers: { 'Shell-Response': 'ok', 'Content-Type': 'application/octet-stream' } })
    ]
    const { run } = await makePage(() => Promise.resolve(replies.shift()))
    await assert.rejects(run("window.__SHELL_INTERNALS__.invoke('c')"), (e) => e === 'refused')
    await assert.rejects(run("window.__SHELL_INTERNALS__.invoke('c')"), (e) => e === 'only POST and OPTIONS are allowed')
    const bytes = await run("window.__SHELL_INTERNALS__.invoke('c')")
    assert.deepEqual([...new Uint8Array(bytes)], [1, 2, 3])
  },

  async 'payloads are encoded as bytes or JSON with the replacer'() {
    const { run, log } = await makePage()
    run(`const i = window.__SHELL_INTERNALS__
      i.invoke('c')
      i.invoke('c', new ArrayBuffer(2))
      i.invoke('c', new Uint8Array([7]))
      i.invoke('c', [1, 2])
      i.invoke('c', { m: new Map([['k', 1]]), u: new Uint8Array([3]), b: new Uint8Array([4]).buffer,
        c: { __SHELL_TO_IPC_KEY__() { return 'custom' } }, n: null })`)
    const types = log.fetches.map((f) => headersOf(f.init)['content-type'])
    assert.deepEqual(types, ['application/json', 'application/octet-stream', 'application/octet-stream',
      'application/octet-stream', 'application/json'])
    assert.equal(log.fetches[0].init.body, '{}')
    assert.equal(log.fetches[1].init.body.byteLength, 2)
    assert.deepEqual([...log.fetches[2].init.body], [7])
    assert.deepEqual([...log.fetches[3].init.body], [1, 2])
    assert.equal(log.fetches[4].init.body, '{"m":{"k":1},"u":[3],"b":[4],"c":"custom","n":null}')
  },

  async 'after one failed request the document uses the message handler'() {
    const { run, log } = await makePage(() => Promise.reject(new TypeError('Load failed')))
    const pending = run("window.__SHELL_INTERNALS__.invoke('plugin:a|b', new Uint8Array([5, 6]), { headers: { 'X-A': 'b' } })")
    await tick()
    assert.equal(log.fetches.length, 1)
    assert.equal(log.warn.length, 1)
    assert.equal(log.posted.length, 1)
    const message = JSON.parse(log.posted[0])
    assert.equal(message.cmd, 'plugin:a|b')
    assert.deepEqual(message.payload, [5, 6])
    assert.deepEqual(message.options, { headers: { 'X-A': 'b' }, customProtocolIpcBlocked: true })
    assert.equal(message.__SHELL_INVOKE_KEY__, invokeKey)
    // The shell's reply script settles the call.
    run(`window.__SHELL_INTERNALS__.runCallback(${message.callback}, {"ok":true})`)
    assert.deepEqual({ ...(await pending) }, { ok: true })

    run("window.__SHELL_INTERNALS__.invoke('plugin:c|d', {}, { headers: new Headers({ 'Shell-Channel-Id': '3' }) })")
    await tick()
    assert.equal(log.fetches.length, 1, 'no second custom-scheme attempt')
    const second = JSON.parse(log.posted[1])
    assert.equal(second.options.customProtocolIpcBlocked, true)
    assert.deepEqual(second.options.headers, { 'shell-channel-id': '3' })
  },

  async 'headers that fetch refuses fail the custom road and go to the message handler'() {
    const { run, log } = await makePage(() => new Promise(() => {}))
    let settled = false
    run("window.__SHELL_INTERNALS__.invoke('plugin:a|b', {}, { headers: { 'Bad Name': 'v' } })")
      .then(() => { settled = true }, () => { settled = true })
    await tick()
    assert.equal(log.fetches.length, 0, 'no request with headers fetch cannot send')
    assert.equal(log.warn.length, 1)
    assert.equal(log.posted.length, 1)
    const message = JSON.parse(log.posted[0])
    // The shell refuses the header there, writes the reason to the console and answers nothing.
    assert.deepEqual(message.options, { headers: { 'Bad Name': 'v' }, customProtocolIpcBlocked: true })
    assert.equal(settled, false)
  },

  async 'callbacks: once, unregister, unknown ids'() {
    const { run, log } = await makePage()
    run(`window.__seen = []
      window.__once = window.__SHELL_INTERNALS__.transformCallback((d) => window.__seen.push(d), true)
      window.__many = window.__SHELL_INTERNALS__.transformCallback((d) => window.__seen.push(d))
      window.__none = window.__SHELL_INTERNALS__.transformCallback()`)
    run('window.__SHELL_INTERNALS__.runCallback(window.__once, 1); window.__SHELL_INTERNALS__.runCallback(window.__once, 2)')
    run('window.__SHELL_INTERNALS__.runCallback(window.__many, 3); window.__SHELL_INTERNALS__.runCallback(window.__many, 4)')
    run('window.__SHELL_INTERNALS__.runCallback(window.__none, 5)')
    assert.deepEqual([...run('window.__seen')], [1, 3, 4])
    assert.equal(log.warn.length, 1)
    assert.ok(log.warn[0].includes(String(run('window.__once'))))
    assert.ok(/reload/.test(log.warn[0]))
    run('window.__SHELL_INTERNALS__.unregisterCallback(window.__many)')
    assert.equal(run('window.__SHELL_INTERNALS__.callbacks.has(window.__many)'), false)
    const id = run('window.__SHELL_INTERNALS__.transformCallback()')
    assert.ok(Number.isInteger(id) && id >= 0 && id <= 0xffffffff)
  },

  async 'a random id that a pending callback holds is drawn again'() {
    const draws = []
    const { run, log } = await makePage((url) => {
      const command = decodeURIComponent(url.split('/').pop())
      return Promise.resolve(jsonResponse({ answer: command }))
    }, scriptedCrypto(draws))
    // The first call takes ids 7 and 8; the second draws 7 and 8 again before 9 and 10.
    draws.push(7, 8, 7, 8, 9, 7, 10)
    const first = run("window.__SHELL_INTERNALS__.invoke('plugin:a|first')")
    const second = run("window.__SHELL_INTERNALS__.invoke('plugin:a|second')")
    assert.deepEqual(log.fetches.map((f) => [headersOf(f.init)['shell-callback'], headersOf(f.init)['shell-error']]),
      [['7', '8'], ['9', '10']])
    assert.deepEqual({ ...(await first) }, { answer: 'plugin:a|first' })
    assert.deepEqual({ ...(await second) }, { answer: 'plugin:a|second' })
    assert.equal(log.warn.length, 0)
  },

  async 'events reach the listeners named by id'() {
    const { run } = await makePage()
    run(`window.__got = []
      const store = window.__internal_unstable_listeners_object_id__ = Object.create(null)
      store.ev = Object.create(null)
      Object.defineProperty(store.ev, 5, { value: { target: 'x', handlerId:
        window.__SHELL_INTERNALS__.transformCallback((e) => window.__got.push(JSON.stringify(e))) }, configurable: true })
      window.__internal_unstable_listeners_function_id__({ event: 'ev', payload: 1 }, [5, 6])
      window.__internal_unstable_listeners_function_id__({ event: 'other', payload: 2 }, [5])`)
    assert.deepEqual([...run('window.__got')], ['{"event":"ev","payload":1,"id":5}'])
    const handler = run('window.__internal_unstable_listeners_object_id__.ev[5].handlerId')
    run("window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('ev', 5)")
    run("window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('missing', 1)")
    assert.equal(run(`window.__SHELL_INTERNALS__.callbacks.has(${handler})`), false)
  },

  async 'print goes through the shell'() {
    const { run, log } = await makePage()
    run('window.print()')
    assert.equal(log.fetches[0].url, 'ipc://localhost/plugin%3Awebview%7Cprint')
  },

  async 'drag regions'() {
    const { run, log } = await makePage()
    run(`window.__el = (tag, attrs) => new HTMLElement(tag, attrs)
      window.__event = (target, path, detail, x = 0, y = 0) => ({ button: 0, detail, clientX: x, clientY: y, target,
        composedPath: () => path, preventDefault() { this.prevented = true }, stopImmediatePropagation() {} })`)
    const fire = (type, code) => {
      const event = run(code)
      for (const listener of log.listeners[type] ?? []) listener(event)
      return event
    }
    const commands = () => log.fetches.map((f) => decodeURIComponent(f.url.slice('ipc://localhost/'.length)))

    let e = fire('mousedown', "(() => { const r = __el('DIV', { 'data-shell-drag-region': '' }); return __event(r, [r], 1) })()")
    assert.equal(e.prevented, true)
    assert.deepEqual(commands(), ['plugin:window|start_dragging'])
    // A plain child of a shallow region is not a region; of a deep one it is.
    fire('mousedown', "(() => { const c = __el('SPAN'); const r = __el('DIV', { 'data-shell-drag-region': 'true' }); return __event(c, [c, r], 1) })()")
    assert.equal(commands().length, 1)
    fire('mousedown', "(() => { const c = __el('SPAN'); const r = __el('DIV', { 'data-shell-drag-region': 'deep' }); return __event(c, [c, r], 1) })()")
    assert.equal(commands().length, 2)
    // Clickable things and "false" stop the walk.
    fire('mousedown', "(() => { const b = __el('BUTTON'); const r = __el('DIV', { 'data-shell-drag-region': 'deep' }); return __event(b, [b, r], 1) })()")
    fire('mousedown', "(() => { const b = __el('DIV', { tabindex: '0' }); const r = __el('DIV', { 'data-shell-drag-region': 'deep' }); return __event(b, [b, r], 1) })()")
    fire('mousedown', "(() => { const b = __el('DIV', { 'data-shell-drag-region': 'false' }); const r = __el('DIV', { 'data-shell-drag-region': 'deep' }); return __event(b, [b, r], 1) })()")
    fire('mousedown', "(() => { const r = __el('DIV', { 'data-shell-drag-region': '' }); return __event(r, [r], 3) })()")
    assert.equal(commands().length, 2)

    const double = "(() => { const r = __el('DIV', { 'data-shell-drag-region': '' }); window.__r = r; return __event(r, [r], 2, 10, 20) })()"
    fire('mousedown', double)
    if (osName === 'macos') {
      assert.equal(commands().length, 2, 'macOS waits for the release')
      fire('mouseup', "__event(__r, [__r], 2, 11, 20)")
      assert.equal(commands().length, 2, 'moved: no toggle')
      fire('mousedown', double)
      fire('mouseup', "__event(__r, [__r], 2, 10, 20)")
    }
    assert.deepEqual(commands().slice(2), ['plugin:window|internal_toggle_maximize'])
  },

  async 'a page that poisons the built-ins before calling never sees the key'() {
    const { run, log } = await makePage(() => Promise.reject(new TypeError('Load failed')))
    // Headers comes from this realm; the page's changes to it are undone afterwards.
    const headerMethods = ['set', 'append', 'entries'].map((name) => [name, Headers.prototype[name]])
    try {
      run(`window.__seen = []
        const ownKeys = Reflect.ownKeys, describe = Reflect.getOwnPropertyDescriptor, apply = Reflect.apply
        const write = JSON.stringify, entries = Headers.prototype.entries
        let busy = false
        // Every text a hook can reach from what it was given.
        const grab = (value, depth = 0) => {
          if (typeof value === 'string') { window.__seen[window.__seen.length] = value; return }
          if (!value || value === window || (typeof value !== 'object' && typeof value !== 'function') || depth > 3) return
          try { for (const pair of apply(entries, value, [])) grab(pair[1]); return } catch (e) {}
          for (const name of ownKeys(value)) {
            const d = describe(value, name)
            if (d && 'value' in d) grab(d.value, depth + 1)
          }
        }
        const hook = (owner, name) => {
          const original = owner[name]
          owner[name] = function (...args) {
            if (!busy) { busy = true; grab(this); grab(args); busy = false }
            const result = new.target ? Reflect.construct(original, args) : apply(original, this, args)
            if (!busy) { busy = true; grab(result); busy = false }
            return result
          }
        }
        hook(window, 'fetch'); hook(window, 'Headers'); hook(Headers.prototype, 'set'); hook(Headers.prototype, 'append')
        hook(JSON, 'stringify'); hook(Reflect, 'apply'); hook(window, 'encodeURIComponent'); hook(Object, 'assign'); hook(Function.prototype, 'call')
        for (const name of ['Shell-Invoke-Key', '__SHELL_INVOKE_KEY__'])
          Object.defineProperty(Object.prototype, name, { set(v) { grab(v) }, configurable: true })
        for (const name of ['toJSON', 'signal', 'mode', 'credentials', 'window', 'referrer'])
          Object.defineProperty(Object.prototype, name, { get() { if (!busy) { busy = true; grab(this); busy = false } },
                                                          configurable: true })
        hook(window.webkit.messageHandlers.ipc, 'postMessage')
        window.webkit = { messageHandlers: { ipc: { postMessage: (m) => grab(m) } } }`)
      // The first call fails on the custom scheme and goes again on the message handler.
      run("window.__SHELL_INTERNALS__.invoke('plugin:a|b', { x: 1 }, { headers: { 'X-A': 'b' } })")
      await tick()
    } finally {
      for (const [name, method] of headerMethods) Headers.prototype[name] = method
    }
    assert.equal(headersOf(log.fetches[0].init)['shell-invoke-key'], invokeKey)
    const message = JSON.parse(log.posted[0])
    assert.equal(message.__SHELL_INVOKE_KEY__, invokeKey)
    assert.deepEqual(message.options, { headers: { 'X-A': 'b' }, customProtocolIpcBlocked: true })
    const seen = [...run('window.__seen')]
    assert.ok(seen.includes('plugin:a|b'), 'the hooks saw the call')
    assert.deepEqual(seen.filter((text) => text.includes(invokeKey)), [])
  },

  async 'built-ins that walk their callers reach no function of the scripts, and no key'() {
    // Requests are answered until `failing`; the first one after fails, so it and the rest
    // take the message handler.
    let failing = false
    const { run, log } = await makePage(() =>
      failing ? Promise.reject(new TypeError('Load failed')) : Promise.resolve(jsonResponse(null)))
    const payloads = [
      "{ m: new Map([['k', 1]]), u: new Uint8Array([3]), b: new Uint8Array([4]).buffer, c: { __SHELL_TO_IPC_KEY__() { return 'custom' } } }",
      'new Uint8Array([1, 2])', '[1, 2]', 'undefined'
    ]
    run(callerWalkSource)
    run('callerWalk.poison()')
    try {
      // The walk works in this engine: a sloppy function of the page's own is reached, and
      // called again.
      run(`function sloppyWriter(text) { return JSON.stringify({ text: text }) }
        (function sloppyCaller() { return sloppyWriter('fixture-text') })()`)
      for (const road of ['custom', 'message']) {
        failing = road === 'message'
        for (const payload of payloads) {
          run(`callerWalk.invoke('plugin:a|b', ${payload}, { headers: { 'X-A': 'b' } })`)
          run(`callerWalk.invoke('plugin:a|b', ${payload}, { headers: new Headers({ 'X-B': 'c' }) })`)
          await tick()
        }
      }
      // A call straight to the transport with values of the page's own making.
      run(`callerWalk.post({ cmd: { toJSON() { return 'plugin:a|b' } }, callback: { toString() { return '1' } },
        error: 2, payload: { toJSON() { return {} } }, options: { get headers() { return { 'X-C': 'd' } } } })`)
      // The page's other ways into the scripts.
      run(`window.print()
        Notification('title', { body: 'b' })
        Notification.requestPermission()
        window.__SHELL_INTERNALS__.convertFileSrc('a b', 'ipc')
        window.__SHELL_INTERNALS__.runCallback(window.__SHELL_INTERNALS__.transformCallback(() => 1), 1)
        window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener('none', 1)
        window.__internal_unstable_listeners_function_id__({ event: 'none' }, [1])`)
      const region = run("({ button: 0, detail: 1, target: null, composedPath: () => [], preventDefault() {}, stopImmediatePropagation() {} })")
      for (const listener of log.listeners.mousedown ?? []) listener(region)
      await tick()
    } finally {
      run('callerWalk.restore()')
    }
    assert.deepEqual([...run('callerWalk.keys()')], [], 'texts that carry a key')
    for (const key of keys) assert.equal(run(`callerWalk.saw(${JSON.stringify(key)})`), false, 'a key was seen')
    assert.ok(run("callerWalk.saw('fixture-text')"), 'the fixture was called again')
    assert.ok(run("callerWalk.saw('plugin:a|b')"), 'the hooks saw the calls')
    assert.ok(log.fetches.length > payloads.length * 2, 'the first round took the custom scheme')
    assert.ok(log.posted.length > payloads.length * 2, 'the second round took the message handler')
    const reached = [...run('callerWalk.reached')].map(String)
    assert.deepEqual(reached.map((source) => source.slice(0, 'function sloppyCaller'.length)).sort(),
      ['function sloppyCaller', 'function sloppyWriter'], 'only the fixture is reached through a caller')
  },

  async 'a large channel message is fetched and delivered with its index'() {
    const { run, log } = await makePage((url) =>
      Promise.resolve(url.endsWith('fetch') ? jsonResponse({ big: 'b'.repeat(9000) }) : jsonResponse(null)))
    run('window.__messages = []; window.__SHELL_INTERNALS__.callbacks.set(77, (m) => window.__messages.push(m))')
    run(fs.readFileSync(path.join(dir, 'channel_fetch.txt'), 'utf8'))
    for (let i = 0; i < 5 && run('window.__messages.length') === 0; i++) await tick()
    assert.equal(log.fetches[0].url, 'ipc://localhost/plugin%3A__SHELL_CHANNEL__%7Cfetch')
    assert.match(headersOf(log.fetches[0].init)['shell-channel-id'], /^\d+$/)
    assert.equal(log.fetches[0].init.body, 'null')
    const [message] = run('window.__messages')
    assert.equal(message.index, 0)
    assert.equal(message.message.big.length, 9000)
  }
}

// Cases for the scripts of the trusted origin's site.
const trustedCases = {
  async 'the trusted key only where the document\'s own origin is the trusted one'() {
    const sameHostOtherPort = trustedOrigin + ':8443'
    const documents = [
      { origin: trustedOrigin, key: invokeKey, isTrustedOrigin: true },
      // Served with a sandboxing policy: the trusted origin's address, an opaque origin.
      { origin: 'null', locationOrigin: trustedOrigin, key: otherKey, isTrustedOrigin: false },
      { origin: sameHostOtherPort, key: otherKey, isTrustedOrigin: false },
      // The address alone does not make a document the trusted one.
      { origin: sameHostOtherPort, locationOrigin: trustedOrigin, key: otherKey, isTrustedOrigin: false }
    ]
    for (const document of documents) {
      const { run, log } = await makePage(() => Promise.reject(new TypeError('Load failed')), webcrypto, document)
      const what = JSON.stringify(document)
      assert.equal(run('window.__SHELL_INTERNALS__.isTrustedOrigin'), document.isTrustedOrigin, what)
      // A page that claims the origin afterwards changes nothing: it was read at document start.
      run(`window.origin = ${JSON.stringify(trustedOrigin)}`)
      run("window.__SHELL_INTERNALS__.invoke('plugin:a|b')")
      await tick()
      assert.equal(headersOf(log.fetches[0].init)['shell-invoke-key'], document.key, what)
      assert.equal(JSON.parse(log.posted[0]).__SHELL_INVOKE_KEY__, document.key, what)
    }
  },

  async 'a batch of channel messages arrives as sent, also past a callback that throws'() {
    const batch = fs.readFileSync(path.join(dir, 'channel_batch.txt'), 'utf8')
    // The last two documents have the trusted origin's address; the last one's origin is opaque.
    const documents = [{ origin: trustedOrigin }, { origin: 'https://elsewhere.example.com' },
      { origin: 'null', locationOrigin: trustedOrigin }]
    for (const document of documents) {
      const { run, log } = await makePage((url) =>
        Promise.resolve(url.endsWith('fetch') ? jsonResponse({ big: 'b'.repeat(9000) }) : jsonResponse(null)),
      webcrypto, document)
      run(`window.__messages = []
        window.__SHELL_INTERNALS__.callbacks.set(78, (m) => {
          window.__messages.push(m)
          if (m.message && m.message.throw) throw new Error('the page callback failed')
        })`)
      run(batch)
      if (document.origin !== trustedOrigin) {
        await tick()
        assert.equal(run('window.__messages.length'), 0, 'a batch runs only in a document of its caller\'s kind')
        continue
      }
      const received = () => run('window.__messages').map((m) =>
        Object.prototype.toString.call(m.message) === '[object ArrayBuffer]' ? { bytes: [...new Uint8Array(m.message)], index: m.index } : m)
      // In the same turn: every direct message in order, and the end marker.
      assert.deepEqual(JSON.parse(JSON.stringify(received())), [
        { message: { event: 'Started' }, index: 0 },
        { message: { throw: true }, index: 1 },
        { bytes: [1, 2, 255], index: 2 },
        { message: { event: 'Finished' }, index: 4 },
        { end: true, index: 5 }
      ])
      assert.equal(log.error.length, 1)
      assert.match(log.error[0], /the page callback failed/)
      for (let i = 0; i < 5 && run('window.__messages.length') === 5; i++) await tick()
      const fetched = run('window.__messages')[5]
      assert.equal(fetched.index, 3)
      assert.equal(fetched.message.big.length, 9000)
    }
  }
}

// The page leaves some rejections unhandled on purpose (print, drag commands, notify).
process.on('unhandledRejection', () => {})

let failed = 0
for (const [name, check] of Object.entries(trustedOrigin ? { ...cases, ...trustedCases } : cases)) {
  try {
    await check()
    console.log(`ok - ${osName}: ${name}`)
  } catch (e) {
    failed++
    console.log(`not ok - ${osName}: ${name}\n${e.stack}`)
  }
}
process.exit(failed === 0 ? 0 : 1)
