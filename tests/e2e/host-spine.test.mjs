// The real host: start-up, the main window, the bridge and the local database.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, writeFileSync } from 'node:fs'
import path from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { IDENTIFIER, makeDataHome, runHostToExit, startHost, removeDataHome } from './support/native-host.mjs'

test('first start creates the database and the page reaches commands through the bridge', async () => {
  const dataHome = makeDataHome()
  const host = await startHost({ dataHome })
  try {
    const [main] = await host.windows()
    assert.equal(main.label, 'main')
    assert.equal(main.title, 'Orlavex')
    assert.deepEqual([main.width, main.height], [1280, 800])
    assert.equal(main.uri.split('#')[0], 'orlavex://localhost/index.html')
    // The database is set up once the first screen is drawn, not before.
    const databaseFile = path.join(dataHome, IDENTIFIER, 'orlavex_local.db')
    for (let i = 0; i < 100 && !existsSync(databaseFile); i++) await sleep(100)
    assert.ok(existsSync(databaseFile))

    const answer = await host.eval(`
      const bridge = window.__ORLAVEX_INTERNALS__
      await bridge.invoke('save_local_note', { id: 'sermon', content: 'Romans 8:28' })
      return {
        loaded: await bridge.invoke('load_local_note', { id: 'sermon' }),
        absent: await bridge.invoke('load_local_note', { id: 'nothing' }),
        list: await bridge.invoke('list_local_notes', { ignored: 1 }),
      }`)
    assert.deepEqual(answer, { loaded: 'Romans 8:28', absent: null, list: ['sermon'] })
  } finally {
    await host.stop()
  }

  // A second start keeps the rows.
  const again = await startHost({ dataHome })
  try {
    assert.equal(await again.eval(`return window.__ORLAVEX_INTERNALS__.invoke('load_local_note', { id: 'sermon' })`),
      'Romans 8:28')
  } finally {
    await again.stop()
    removeDataHome(dataHome)
  }
})

test('command failures reject with the plain error text', async () => {
  const dataHome = makeDataHome()
  const host = await startHost({ dataHome })
  try {
    const errors = await host.eval(`
      const bridge = window.__ORLAVEX_INTERNALS__
      const failure = (p) => p.then(() => 'resolved', (e) => e)
      return [
        await failure(bridge.invoke('List_local_notes')),
        await failure(bridge.invoke('save_local_note', { id: 'x' })),
        await failure(bridge.invoke('load_local_note', { id: 3 })),
      ]`)
    assert.deepEqual(errors, [
      'Command List_local_notes not found',
      'command save_local_note missing required key content',
      'invalid args `id` for command `load_local_note`: invalid type: integer `3`, expected a string',
    ])
  } finally {
    await host.stop()
    removeDataHome(dataHome)
  }
})

test('assets are served with their types and the content-security policy; nothing else is reachable', async () => {
  const dataHome = makeDataHome()
  const host = await startHost({ dataHome })
  try {
    const result = await host.eval(`
      const index = await fetch('./index.html')
      const script = document.querySelector('script[type=module]').src
      const js = await fetch(script)
      const outside = await fetch('./../../etc/passwd')
      return {
        indexType: index.headers.get('content-type'),
        csp: index.headers.get('content-security-policy'),
        jsType: js.headers.get('content-type'),
        outside: outside.status,
      }`)
    assert.equal(result.indexType, 'text/html; charset=utf-8')
    assert.match(result.jsType, /^text\/javascript/)
    assert.match(result.csp, /script-src 'self'/)
    assert.match(result.csp, /connect-src 'self'/)
    assert.equal(result.outside, 404)
    // Inline script is refused by the policy.
    const inlineRan = await host.eval(`
      const s = document.createElement('script'); s.textContent = 'window.__inline = true'
      document.body.append(s); await new Promise(r => setTimeout(r, 50)); return window.__inline === true`)
    assert.equal(inlineRan, false)
  } finally {
    await host.stop()
    removeDataHome(dataHome)
  }
})

test('navigation away from the app is refused', async () => {
  const dataHome = makeDataHome()
  const host = await startHost({ dataHome })
  try {
    await host.eval(`location.href = 'http://127.0.0.1:9/elsewhere'; return true`)
    await new Promise((r) => setTimeout(r, 500))
    const [main] = await host.windows()
    assert.equal(main.uri.split('#')[0], 'orlavex://localhost/index.html')
  } finally {
    await host.stop()
    removeDataHome(dataHome)
  }
})

test('an unwritable data directory stops start-up with a failure status', async () => {
  const dataHome = makeDataHome()
  writeFileSync(path.join(dataHome, IDENTIFIER), 'a file where the directory belongs')
  const { code, stderr } = await runHostToExit({ dataHome: path.join(dataHome, IDENTIFIER, 'below') })
  removeDataHome(dataHome)
  assert.notEqual(code, 0, `exit status ${code}, standard error:\n${stderr}`)
  assert.match(stderr, /Failed to setup app: Failed to create app data directory: Not a directory/)
})

test('the refresh token round-trips through the system credential store', async () => {
  const dataHome = makeDataHome()
  const host = await startHost({ dataHome })
  try {
    const result = await host.eval(`
      const bridge = window.__ORLAVEX_INTERNALS__
      await bridge.invoke('delete_stored_refresh_token')
      const before = await bridge.invoke('get_stored_refresh_token')
      await bridge.invoke('set_stored_refresh_token', { token: 'rt-e2e-1' })
      const after = await bridge.invoke('get_stored_refresh_token')
      return { before, after }`)
    assert.deepEqual(result, { before: null, after: 'rt-e2e-1' })
  } finally {
    await host.stop()
  }
  // Still there for the next process, and never written to the data directory.
  const again = await startHost({ dataHome })
  try {
    assert.equal(await again.eval(`return window.__ORLAVEX_INTERNALS__.invoke('get_stored_refresh_token')`), 'rt-e2e-1')
    await again.eval(`return window.__ORLAVEX_INTERNALS__.invoke('delete_stored_refresh_token')`)
  } finally {
    await again.stop()
    removeDataHome(dataHome)
  }
})
