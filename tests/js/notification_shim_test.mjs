// The page's Notification shim: what it sends, what it freezes, how it mirrors permission.
import assert from 'node:assert/strict'
import { describe, test } from 'node:test'

import { evaluate, readPageScript, runGroupScript } from './page_script.mjs'

const shimSource = readPageScript('notification.js')

// A page with the shim installed; `invoke` records calls and leaves each promise for the
// test to settle.
function installShim() {
  const calls = []
  const invoke = function (cmd, payload) {
    let settle
    const promise = new Promise(function (resolve, reject) {
      settle = { resolve, reject }
    })
    calls.push({ cmd, payload, json: JSON.stringify(payload), ...settle })
    return promise
  }
  const page = runGroupScript(shimSource, { __SHELL_INTERNALS__: { invoke } })
  return { page, calls, Notification: page.Notification }
}

const settled = () => new Promise((resolve) => setImmediate(resolve))

describe('start-up round trip', () => {
  for (const [answer, expected] of [[true, 'granted'], [false, 'denied'], [null, 'default']]) {
    test(`is_permission_granted answering ${answer} gives "${expected}"`, async () => {
      const { calls, Notification } = installShim()
      assert.equal(calls.length, 1)
      assert.equal(calls[0].cmd, 'plugin:notification|is_permission_granted')
      assert.equal(Notification.permission, 'default')
      calls[0].resolve(answer)
      await settled()
      assert.equal(Notification.permission, expected)
    })
  }
})

describe('Notification()', () => {
  test('sends the options with the title set, frozen, and returns nothing', () => {
    const { calls, Notification } = installShim()
    const options = { body: 'B' }
    assert.equal(Notification('T', options), undefined)
    assert.equal(calls.length, 2)
    assert.equal(calls[1].cmd, 'plugin:notification|notify')
    assert.equal(calls[1].json, '{"options":{"body":"B","title":"T"}}')
    assert.equal(calls[1].payload.options, options)
    assert.ok(Object.isFrozen(options))
  })

  test('with new gives an empty object', () => {
    const { calls, Notification } = installShim()
    const made = new Notification('T')
    assert.deepEqual(Object.keys(made), [])
    assert.equal(calls[1].json, '{"options":{"title":"T"}}')
  })

  test('without arguments sends options without a title', () => {
    const { calls, Notification } = installShim()
    Notification()
    assert.equal(calls[1].json, '{"options":{}}')
  })

  test('a frozen options object throws a TypeError and sends nothing', () => {
    const { page, calls, Notification } = installShim()
    assert.throws(() => Notification('T', Object.freeze({ body: 'B' })), evaluate(page, 'TypeError'))
    assert.equal(calls.length, 1)
  })

  test('does not wait for one answer before the next call', () => {
    const { calls, Notification } = installShim()
    Notification('T')
    Notification('U')
    assert.deepEqual(calls.slice(1).map((c) => c.payload.options.title), ['T', 'U'])
  })
})

describe('requestPermission', () => {
  const answers = [
    ['granted', 'granted'],
    ['denied', 'denied'],
    ['prompt', 'default'],
    ['prompt-with-rationale', 'default']
  ]
  for (const [answer, expected] of answers) {
    test(`"${answer}" resolves unchanged and sets "${expected}"`, async () => {
      const { calls, Notification } = installShim()
      calls[0].resolve(true)
      await settled()
      const request = Notification.requestPermission(function ignored() {})
      assert.equal(calls[1].cmd, 'plugin:notification|request_permission')
      calls[1].resolve(answer)
      assert.equal(await request, answer)
      assert.equal(Notification.permission, expected)
    })
  }

  test('a refusal rejects and leaves the permission as it was', async () => {
    const { calls, Notification } = installShim()
    const request = Notification.requestPermission()
    calls[1].reject('not allowed')
    await assert.rejects(request, (e) => e === 'not allowed')
    assert.equal(Notification.permission, 'default')
  })
})

describe('permission property', () => {
  test('is enumerable, not configurable, with a getter and a setter', () => {
    const { Notification, page } = installShim()
    const descriptor = Object.getOwnPropertyDescriptor(Notification, 'permission')
    assert.equal(descriptor.enumerable, true)
    assert.equal(descriptor.configurable, false)
    assert.equal(typeof descriptor.get, 'function')
    assert.equal(typeof descriptor.set, 'function')
    assert.throws(() => evaluate(page, '"use strict"; delete Notification.permission'), evaluate(page, 'TypeError'))
  })

  test('assigning from the page throws "Readonly property" and changes nothing', async () => {
    const { calls, Notification } = installShim()
    calls[0].resolve(true)
    await settled()
    assert.throws(() => { Notification.permission = 'denied' }, { message: 'Readonly property' })
    assert.equal(Notification.permission, 'granted')
  })

  test('window.Notification cannot be replaced or deleted', () => {
    const { page, Notification } = installShim()
    const descriptor = Object.getOwnPropertyDescriptor(page, 'Notification')
    assert.equal(descriptor.writable, false)
    assert.equal(descriptor.configurable, false)
    assert.equal(descriptor.enumerable, false)
    evaluate(page, 'window.Notification = null; delete window.Notification')
    assert.equal(page.Notification, Notification)
  })
})
