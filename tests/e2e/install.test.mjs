// The host as an installed copy starts it: the shipped Bibles fill an empty
// verse store with progress shown, a second start hands its invite link to
// the running window, and a database that cannot be opened is named in a
// dialog before start-up stops.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { existsSync, mkdirSync } from 'node:fs'
import path from 'node:path'
import { IDENTIFIER, makeDataHome, runHostToExit, startHost, removeDataHome } from './support/native-host.mjs'

// Built next to the host by the build (packaging/CMakeLists.txt).
const shippedBibles = path.join(path.dirname(process.env.ORLAVEX_HOST_BINARY ?? ''), 'orlavex-bibles.db')

test('first start fills the empty verse store from the shipped Bibles, showing progress', { skip: !existsSync(shippedBibles) }, async () => {
  const dataHome = makeDataHome()
  const host = await startHost({ dataHome, env: { ORLAVEX_TEST_SHIPPED_BIBLES: shippedBibles } })
  try {
    const verse = await host.waitFor(`
      const chapter = await window.__ORLAVEX_INTERNALS__.invoke('get_chapter', { book: 'JHN', chapter: 3, translation: 'WEB' })
      return chapter.find((v) => v.verse === 16)?.text`, { timeoutMs: 180000 })
    assert.match(verse, /For God so loved the world/)
    // Progress from 0 to the end, then the note goes away. The rest of the
    // copy (and its index) runs at a lowered priority, so allow a loaded machine time.
    for (let i = 0; i < 900 && !/^progress 1 $/m.test(host.stderr); i++) await new Promise((r) => setTimeout(r, 100))
    assert.match(host.stderr, /^progress 1 $/m, 'the progress note was not taken down')
    const steps = [...host.stderr.matchAll(/^progress (\S+) (.*)$/gm)].map((m) => [Number(m[1]), m[2]])
    assert.ok(steps.length > 2, host.stderr)
    assert.equal(steps[0][0], 0)
    assert.match(steps[0][1], /Preparing the Bible for offline reading \(KJV\)/)
    for (let i = 1; i < steps.length; i++) assert.ok(steps[i][0] >= steps[i - 1][0], `progress went back: ${host.stderr}`)
    // The window over the first screen waits: a short copy never shows it,
    // a long one (a loaded machine) shows it only after a few seconds.
    for (const [, ms] of host.stderr.matchAll(/^progress-window shown (\d+) ms/gm))
      assert.ok(Number(ms) >= 3000, `the progress window covered the first screen at once: ${host.stderr}`)
  } finally {
    await host.stop()
  }
  // The next start finds the store full and shows nothing.
  const again = await startHost({ dataHome, env: { ORLAVEX_TEST_SHIPPED_BIBLES: shippedBibles } })
  try {
    await again.waitFor(`return (await window.__ORLAVEX_INTERNALS__.invoke('get_chapter', { book: 'GEN', chapter: 1, translation: 'KJV' })).length === 31`)
    await new Promise((resolve) => setTimeout(resolve, 500))
    assert.doesNotMatch(again.stderr, /^progress /m)
  } finally {
    await again.stop()
    removeDataHome(dataHome)
  }
})

test('a second start hands its invite link to the running window and ends', async () => {
  const dataHome = makeDataHome()
  const env = { ORLAVEX_TEST_SINGLE_INSTANCE: '1' }
  const host = await startHost({ dataHome, env })
  try {
    const second = spawn(process.env.ORLAVEX_HOST_BINARY, ['orlavex://localhost/#/plans/lent%202026'], {
      env: { ...process.env, XDG_DATA_HOME: dataHome, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    })
    let stderr = ''
    second.stderr.on('data', (chunk) => { stderr += chunk })
    const code = await new Promise((resolve) => {
      const timer = setTimeout(() => { second.kill('SIGKILL'); resolve('still running') }, 20000)
      second.on('exit', (status) => { clearTimeout(timer); resolve(status) })
    })
    assert.equal(code, 0, stderr)
    // Signed out, the guard sends the plan through sign-in; either way the plan is where the window went.
    const hash = await host.waitFor(`return decodeURIComponent(decodeURIComponent(location.hash)).includes('/plans/lent 2026') && location.hash`)
    assert.ok(hash)
    assert.equal((await host.windows()).length, 1)
  } finally {
    await host.stop()
    removeDataHome(dataHome)
  }
})

test('a database that cannot be opened is named in a dialog, then start-up stops', async () => {
  const dataHome = makeDataHome()
  const file = path.join(dataHome, IDENTIFIER, 'orlavex_local.db')
  mkdirSync(file, { recursive: true })  // a folder where the database file belongs
  const { code, stderr } = await runHostToExit({ dataHome })
  removeDataHome(dataHome)
  assert.equal(code, 1, stderr)
  const failed = stderr.indexOf('Failed to setup app: ')
  const dialog = stderr.indexOf(`dialog Orlavex cannot start: Orlavex could not open or set up its local database:\n${file}\n`)
  assert.ok(failed >= 0 && dialog > failed, stderr)
})
