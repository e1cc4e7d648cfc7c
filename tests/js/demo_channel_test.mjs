// The demo page's channel reader: the shell may deliver a channel's messages out of order (a
// large message is fetched while later small ones arrive directly), and the end marker may
// come before the last message. The reader hands messages over in index order and reports the
// end only when all of them are in.
import assert from 'node:assert/strict'
import path from 'node:path'
import { test } from 'node:test'
import { pathToFileURL } from 'node:url'

const sourceDir = process.env.ZENAK_SOURCE_DIR ?? path.resolve(import.meta.dirname, '../..')
const { openChannel } = await import(pathToFileURL(path.join(sourceDir, 'demo/page/bridge.js')))

function fakeShell() {
  const callbacks = new Map()
  let nextId = 7
  globalThis.window = {
    __SHELL_INTERNALS__: {
      transformCallback(callback) { callbacks.set(nextId, callback); return nextId++ },
      unregisterCallback(id) { callbacks.delete(id) },
    },
  }
  return callbacks
}

const cases = [
  { name: 'in order', deliveries: [0, 1, 2, 'end'] },
  { name: 'a large first message fetched last', deliveries: [1, 2, 0, 'end'] },
  { name: 'end marker before the last message', deliveries: [0, 'end', 2, 1] },
  { name: 'end marker first', deliveries: ['end', 2, 0, 1] },
]

for (const { name, deliveries } of cases) {
  test(`channel messages reach the page in index order: ${name}`, async () => {
    const callbacks = fakeShell()
    const received = []
    const channel = openChannel((message) => received.push(message))
    assert.match(channel.argument, /^__CHANNEL__:\d+$/)
    const callback = callbacks.get(Number(channel.argument.split(':')[1]))
    let ended = false
    channel.ended.then(() => { ended = true })

    for (const [position, delivery] of deliveries.entries()) {
      await Promise.resolve()
      assert.equal(ended, false, `ended before delivery ${position}`)
      callback(delivery === 'end' ? { end: true, index: 3 } : { message: `m${delivery}`, index: delivery })
    }
    assert.equal(await channel.ended, 3)
    assert.deepEqual(received, ['m0', 'm1', 'm2'])
    assert.equal(callbacks.size, 0, 'the callback is unregistered at the end')
  })
}
