// The app's own realtime plan hub client (the module the presenter store
// pushes through, loaded as the app builds it) against the real companion
// server: two signed-in members of one plan, a presenter push that reaches
// the other member, and a server that goes away and comes back on the same
// port and data, after which both clients are in the plan again.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { createServer as createVite } from 'vite'
import { registerAccount } from './support/app.mjs'
import { startServer } from './support/server.mjs'

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const dataDir = mkdtempSync(path.join(tmpdir(), 'orlavex-hub-restart-'))
let server, vite, hubModule

before(async () => {
  server = await startServer({ dataDir })
  vite = await createVite({ root: webDir, configFile: path.join(webDir, 'vite.config.ts'), logLevel: 'error', server: { middlewareMode: true, hmr: false }, appType: 'custom' })
  hubModule = await vite.ssrLoadModule('/core/realtime/planHubClient.ts')
})

after(async () => {
  await server?.stop()
  await vite?.close()
  rmSync(dataDir, { recursive: true, force: true })
})

async function api(method, pathName, token, body) {
  const response = await fetch(server.baseUrl + pathName, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  if (!response.ok) throw new Error(`${method} ${pathName}: ${response.status} ${await response.text()}`)
  const text = await response.text()
  return text ? JSON.parse(text) : null
}

/** Resolves with the first event of `type` that `accept` takes, or fails after `ms`. */
function nextEvent(client, type, accept = () => true, ms = 10_000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      stop()
      reject(new Error(`no ${type} within ${ms} ms`))
    }, ms)
    const stop = client.on((event) => {
      if (event.type !== type || !accept(event)) return
      clearTimeout(timer)
      stop()
      resolve(event)
    })
  })
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

test('a presenter push reaches the other member, also after the server drops every connection', { timeout: 90_000 }, async () => {
  const pastor = await registerAccount(server.baseUrl, { displayName: 'Pastor Ann' })
  const member = await registerAccount(server.baseUrl, { displayName: 'Ruth' })
  const plan = await api('POST', '/api/plans', pastor.token, { title: 'John', description: null, isPublic: true })
  await api('POST', `/api/plans/${plan.id}/days`, pastor.token, { dayNumber: 1, title: 'Night visit', verseRefs: ['JHN.3.1'] })
  await api('POST', `/api/plans/${plan.id}/publish`, pastor.token)
  await api('POST', `/api/plans/${plan.id}/join`, member.token)

  const hubUrl = `${server.baseUrl}${hubModule.HUB_PATH}`
  const presenter = hubModule.createPlanHubClient({ url: hubUrl, accessToken: () => pastor.token })
  const listener = hubModule.createPlanHubClient({ url: hubUrl, accessToken: () => member.token })
  try {
    await listener.joinPlan(plan.id)
    const first = nextEvent(listener, 'PresenterVerseChanged')
    await presenter.pushPresenterVerse(plan.id, 'John.3.16')
    const event = await first
    assert.equal(event.verseRef, 'John.3.16')
    assert.equal(event.displayName, 'Pastor Ann')

    // The server goes away and comes back on the same address with the same data (and signing key).
    const port = new URL(server.baseUrl).port
    await server.stop()
    server = await startServer({ dataDir, listen: `127.0.0.1:${port}` })

    // Nothing here joins again: only the clients' own reconnect can put the listener back in the plan.
    const again = nextEvent(listener, 'PresenterVerseChanged', (e) => e.verseRef === 'John.3.17', 45_000)
    let received = false
    again.then(() => (received = true), () => {})
    const deadline = Date.now() + 45_000
    while (!received && Date.now() < deadline) {
      await presenter.pushPresenterVerse(plan.id, 'John.3.17').catch(() => {})
      await sleep(500)
    }
    assert.equal((await again).verseRef, 'John.3.17')
    assert.deepEqual([...listener.joinedPlans()], [plan.id])
  } finally {
    await presenter.disconnect().catch(() => {})
    await listener.disconnect().catch(() => {})
  }
})
