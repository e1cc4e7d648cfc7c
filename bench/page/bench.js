// The bench page: loaded from the local origin by the shell or by the floor program, it runs
// the session the driver configured (window.BENCH_CONFIG, written into the page by the server)
// and posts what it saw to /result. Phase boundaries go to /mark, stamped by the server with
// the same monotonic clock as the native arrival stamps, so the driver can cut the stamp file
// into phases. Every call awaits its mark, so no request of one phase lands in another.
;(function () {
  const config = window.BENCH_CONFIG
  const internals = window.__SHELL_INTERNALS__

  function post(path, body) {
    return fetch(path, { method: 'POST', body: typeof body === 'string' ? body : JSON.stringify(body) })
  }

  function mark(name) {
    return post('/mark', name)
  }

  // A call that settles either way; the value says which.
  function call(cmd, payload, options) {
    return internals.invoke(cmd, payload, options).then(
      function (value) { return { ok: true, value: value } },
      function (error) { return { ok: false, value: error } })
  }

  async function sequential(name, cmd, payload, warmup, count) {
    let last = null
    for (let i = 0; i < warmup; ++i) last = await call(cmd, payload)
    await mark(name + ':begin')
    const start = performance.now()
    for (let i = 0; i < count; ++i) last = await call(cmd, payload)
    const elapsed = performance.now() - start
    await mark(name + ':end')
    return { name: name, count: count, elapsed_ms: elapsed, last_ok: last.ok, last: describe(last.value) }
  }

  function describe(value) {
    if (value instanceof ArrayBuffer) return { type: 'ArrayBuffer', size: value.byteLength }
    if (Array.isArray(value)) return { type: 'Array', length: value.length }
    if (typeof value === 'string') return { type: 'string', text: value.slice(0, 120) }
    return { type: typeof value, text: JSON.stringify(value) }
  }

  async function concurrent(name, cmd, payload, count, repeats) {
    const rounds = []
    for (let r = 0; r < repeats; ++r) {
      await mark(name + ':begin')
      const start = performance.now()
      const settled = await Promise.all(Array.from({ length: count }, function () { return call(cmd, payload) }))
      const elapsed = performance.now() - start
      await mark(name + ':end')
      rounds.push({ elapsed_ms: elapsed, settled: settled.length, ok: settled.filter(function (s) { return s.ok }).length })
    }
    return { name: name, count: count, rounds: rounds }
  }

  // One stream of `count` JSON strings of `size` bytes; resolves when every message and the end
  // marker have arrived.
  function stream(size, count) {
    return new Promise(function (resolve, reject) {
      const arrival = []
      let endIndex = -1
      let badPayload = 0
      const expected = size
      const start = performance.now()
      const timeout = setTimeout(function () { finish('timeout') }, 120000)
      function finish(status) {
        clearTimeout(timeout)
        const elapsed = performance.now() - start
        const seen = new Set(arrival)
        let inOrder = true
        for (let i = 1; i < arrival.length; ++i) if (arrival[i] < arrival[i - 1]) inOrder = false
        resolve({
          status: status,
          size: size,
          count: count,
          elapsed_ms: elapsed,
          received: arrival.length,
          distinct: seen.size,
          complete: seen.size === count && endIndex === count,
          arrival_in_index_order: inOrder,
          end_index: endIndex,
          bad_payload: badPayload
        })
      }
      const channel = internals.transformCallback(function (data) {
        if (data && data.end === true) {
          endIndex = data.index
        } else {
          arrival.push(data.index)
          if (typeof data.message !== 'string' || data.message.length + 2 !== expected) ++badPayload
        }
        if (endIndex >= 0 && arrival.length >= endIndex) finish('ok')
      }, false)
      internals.invoke('plugin:bench|stream', { onMessage: '__CHANNEL__:' + channel, size: size, count: count })
        .catch(function (error) { clearTimeout(timeout); reject(error) })
    })
  }

  async function channels(name, size, count, repeats) {
    const rounds = []
    await stream(size, Math.min(count, 50))  // warm-up
    for (let r = 0; r < repeats; ++r) {
      await mark(name + ':begin')
      rounds.push(await stream(size, count))
      await mark(name + ':end')
    }
    return { name: name, size: size, count: count, rounds: rounds }
  }

  // A phase the program cannot run (a command it does not have) is reported, not fatal.
  async function guarded(name, body) {
    try {
      return await body()
    } catch (error) {
      return { name: name, failed: String(error && error.message ? error.message : JSON.stringify(error)) }
    }
  }

  // One call before the measured ones: the command exists here and its reply has the size
  // asked for (JSON text of that length; bytes as an ArrayBuffer, or as an array of numbers
  // on the message-handler road).
  async function probe(cmd, payload) {
    const reply = await call(cmd, payload)
    if (!reply.ok) throw new Error(cmd + ': ' + JSON.stringify(reply.value))
    const value = reply.value
    const size = value instanceof ArrayBuffer ? value.byteLength
      : cmd.endsWith('reply_bytes') && Array.isArray(value) ? value.length
      : JSON.stringify(value).length
    if (size !== payload.size) throw new Error(cmd + ': reply of ' + size + ' bytes, expected ' + payload.size)
  }

  // Check, then download the offered package through the updater commands, as a page does.
  async function updateThroughPage() {
    const offered = await call('plugin:updater|check', {})
    if (!offered.ok || !offered.value) return { kind: 'update', fatal: 'check: ' + JSON.stringify(offered.value) }
    let events = 0
    let received = 0
    const channel = internals.transformCallback(function (data) {
      if (data && data.end === true) return
      ++events
      const message = data.message
      if (message && message.event === 'Progress') received += message.data.chunkLength
    }, false)
    await mark('download:begin')
    const start = performance.now()
    const downloaded = await call('plugin:updater|download', { rid: offered.value.rid, onEvent: '__CHANNEL__:' + channel })
    const elapsed = performance.now() - start
    await mark('download:end')
    return {
      kind: 'update',
      version: offered.value.version,
      ok: downloaded.ok,
      reply: describe(downloaded.value),
      elapsed_ms: elapsed,
      progress_events: events,
      progress_bytes: received
    }
  }

  // Memory over a long run: calls in batches (half of them routing only, half async), then a
  // channel stream, first as a warm-up, then the measured run. The driver reads the programs'
  // memory at each mark, after the page has been idle for a moment.
  async function soak() {
    const idle = function () { return new Promise(function (resolve) { setTimeout(resolve, config.idle_ms) }) }
    const commands = ['plugin:notification|get_pending', 'plugin:notification|is_permission_granted', 'plugin:bench|async_null']
    let failed = 0
    // A batch that has not settled after stall_ms is reported to the driver with the calls
    // still unanswered (a lost reply shows here by name), and the wait goes on.
    async function batch(first, size) {
      const unanswered = new Map()
      const calls = Array.from({ length: size }, function (_, i) {
        const cmd = commands[i % commands.length]
        unanswered.set(i, cmd)
        return call(cmd, {}).then(function (settled) { unanswered.delete(i); return settled })
      })
      const started = performance.now()
      const watch = setInterval(function () {
        post('/stall', {
          first_call: first,
          waited_ms: Math.round(performance.now() - started),
          unanswered: Array.from(unanswered, function (entry) { return { index: first + entry[0], cmd: entry[1] } }).slice(0, 20),
          unanswered_count: unanswered.size
        })
      }, config.stall_ms)
      try {
        return await Promise.all(calls)
      } finally {
        clearInterval(watch)
      }
    }
    async function invokes(count) {
      for (let done = 0; done < count; done += config.batch) {
        const settled = await batch(done, Math.min(config.batch, count - done))
        // get_pending is refused by design (the routing-only call); any other refusal counts.
        failed += settled.filter(function (s, i) { return !s.ok && i % commands.length !== 0 }).length
      }
    }
    async function messages(count) {
      const received = await stream(config.message_size, count)
      if (!received.complete) ++failed
    }
    await idle()
    await mark('soak:begin')
    await invokes(config.warmup_invokes)
    await messages(config.warmup_messages)
    await idle()
    await mark('soak:warm')
    const start = performance.now()
    await invokes(config.invokes)
    await messages(config.messages)
    const elapsed = performance.now() - start
    await idle()
    await mark('soak:end')
    return { kind: 'soak', road: config.road, invokes: config.invokes, messages: config.messages, failed: failed, elapsed_ms: elapsed }
  }

  async function run() {
    const results = { kind: config.kind, road: config.road, phases: [] }
    if (config.kind === 'soak') {
      await post('/result', await soak())
      return
    }
    if (config.kind === 'startup') {
      const first = await call('plugin:notification|get_pending', {})
      results.first = describe(first.value)
      // Let the page settle before the driver reads memory.
      await new Promise(function (resolve) { setTimeout(resolve, config.idle_ms || 1500) })
      await post('/result', results)
      return
    }
    if (config.kind === 'update') {
      await post('/result', await updateThroughPage())
      return
    }
    const n = config.count
    const w = config.warmup
    results.phases.push(await sequential('routing', 'plugin:notification|get_pending', {}, w, n))
    results.phases.push(await sequential('async', 'plugin:notification|is_permission_granted', {}, w, n))
    results.phases.push(await guarded('async_hop', function () {
      return sequential('async_hop', 'plugin:bench|async_null', {}, w, n)
    }))
    results.phases.push(await concurrent('concurrent_routing', 'plugin:notification|get_pending', {}, 1000, config.concurrent_repeats))
    results.phases.push(await concurrent('concurrent_async', 'plugin:notification|is_permission_granted', {}, 1000, config.concurrent_repeats))
    results.phases.push(await guarded('reply_json', async function () {
      await probe('plugin:bench|reply_json', { size: config.large_size })
      return await sequential('reply_json', 'plugin:bench|reply_json', { size: config.large_size }, config.large_warmup, config.large_count)
    }))
    results.phases.push(await guarded('reply_bytes', async function () {
      await probe('plugin:bench|reply_bytes', { size: config.large_size })
      return await sequential('reply_bytes', 'plugin:bench|reply_bytes', { size: config.large_size }, config.large_warmup, config.large_count)
    }))
    results.phases.push(await guarded('channel_small', function () {
      return channels('channel_small', config.small_message, config.small_count, config.channel_repeats)
    }))
    results.phases.push(await guarded('channel_large', function () {
      return channels('channel_large', config.large_message, config.large_message_count, config.channel_repeats)
    }))
    await post('/result', results)
  }

  run().catch(function (error) {
    post('/result', { kind: config.kind, fatal: String(error && error.stack ? error.stack : error) })
  })
})()
