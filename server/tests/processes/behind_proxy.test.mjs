// Two server processes set up as the README shows (one PostgreSQL database,
// one Redis, the shipped nginx configuration in front): members reach each
// other through one address although nginx sends each request (the hub's
// negotiation and its WebSocket included) to either process, sign-ins are
// throttled per real client address, not per proxy, and the app's page served
// through the proxy works in a browser under its content-security policy.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, rmSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { startServer } from '../../../web/e2e/support/server.mjs'
import { builtFrontEnd, launchChromium, openAppPage, signIn } from '../../../web/e2e/support/app.mjs'
import { startNginx } from './nginx.mjs'
import { startPostgres } from './postgres.mjs'
import { startRedis } from './redis.mjs'

const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../web')
const { HubConnectionBuilder, LogLevel } = createRequire(path.join(webRoot, 'package.json'))('@microsoft/signalr')

let postgres
let redis
let dataDir
let a
let b
let proxy

before(async () => {
  postgres = await startPostgres()
  redis = await startRedis()
  dataDir = mkdtempSync(path.join(tmpdir(), 'orlavex-behind-proxy-'))
  const extraArgs = ['--database', await postgres.createDatabase('behind_proxy'), '--hub-backplane', redis.url,
    '--trusted-proxy', '127.0.0.1', '--sign-in-attempts', '1', '--web', await builtFrontEnd()]
  a = await startServer({ dataDir, extraArgs })
  b = await startServer({ dataDir, extraArgs })
  proxy = await startNginx([a.baseUrl, b.baseUrl])
})

after(async () => {
  await proxy?.stop()
  await a?.stop()
  await b?.stop()
  await redis?.stop()
  postgres?.stop()
  if (dataDir) rmSync(dataDir, { recursive: true, force: true })
})

async function api(baseUrl, method, pathName, token, body, headers = {}) {
  const response = await fetch(baseUrl + pathName, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}), ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const text = await response.text()
  return { status: response.status, body: text ? JSON.parse(text) : null }
}

const register = async (name) => (await api(proxy.baseUrl, 'POST', '/api/auth/register', null,
  { email: `${name}@example.org`, password: 'Passw0rd!', displayName: name })).body

test('members connected through the proxy reach each other, whichever process each request lands on', { timeout: 120000 }, async () => {
  const presenter = await register('presenter')
  const plan = (await api(proxy.baseUrl, 'POST', '/api/plans', presenter.accessToken, { title: 'Acts', description: null, isPublic: true })).body
  await api(proxy.baseUrl, 'POST', `/api/plans/${plan.id}/days`, presenter.accessToken, { dayNumber: 1, title: 'One', verseRefs: ['ACT.1.1'] })
  assert.equal((await api(proxy.baseUrl, 'POST', `/api/plans/${plan.id}/publish`, presenter.accessToken)).status, 200)
  // Six connections: nginx takes turns, so negotiation and connection land on different processes for some of them.
  const members = []
  for (let i = 0; i < 5; i++) {
    const member = await register(`member${i}`)
    assert.equal((await api(proxy.baseUrl, 'POST', `/api/plans/${plan.id}/join`, member.accessToken)).status, 204)
    members.push(member)
  }
  const connect = (token) => new HubConnectionBuilder()
    .withUrl(`${proxy.baseUrl}/hubs/collaboration`, { accessTokenFactory: () => token })
    .configureLogging(LogLevel.None)
    .build()
  const listeners = members.map((m) => connect(m.accessToken))
  const sender = connect(presenter.accessToken)
  try {
    for (const connection of [...listeners, sender]) {
      await connection.start()
      await connection.invoke('JoinPlan', plan.id)
    }
    const received = listeners.map((connection) => new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no PresenterVerseChanged')), 5000)
      connection.on('PresenterVerseChanged', (payload) => { clearTimeout(timer); resolve(payload.verseRef) })
    }))
    await sender.invoke('PushPresenterVerse', plan.id, 'ACT.2.1')
    assert.deepEqual(await Promise.all(received), members.map(() => 'ACT.2.1'))
  } finally {
    await Promise.all([...listeners, sender].map((c) => c.stop()))
  }
})

test('sign-ins are throttled per client address named by the trusted proxy, not per proxy', { timeout: 60000 }, async () => {
  // One failure per account is allowed (--sign-in-attempts 1), five per address.
  const guess = (headers) => api(a.baseUrl, 'POST', '/api/auth/login', null, { email: `nobody${Math.random()}@example.org`, password: 'Wrong-guess1' }, headers)
  const guesser = { 'X-Forwarded-For': '203.0.113.9, 198.51.100.7' }
  for (let i = 0; i < 5; i++) assert.equal((await guess(guesser)).status, 401)
  assert.equal((await guess(guesser)).status, 429)
  // Another client behind the same proxy (and on the other process) is still heard.
  assert.equal((await api(b.baseUrl, 'POST', '/api/auth/login', null, { email: 'presenter@example.org', password: 'Passw0rd!' },
    { 'X-Forwarded-For': '198.51.100.8' })).status, 200)
})

test('the app page served through the proxy signs in and reaches the hub without a content-security refusal', { timeout: 120000 }, async () => {
  const browser = await launchChromium()
  try {
    // The front end as built for this address (VITE_API_BASE_URL): the page, the API and the hub share the proxy's origin.
    // No Bible text is imported here: the passage the app opens after sign-in answers 404, which the browser logs.
    const { page, problems } = await openAppPage(browser, proxy.baseUrl, { ignoreConsole: (text) => text.includes('status of 404') })
    const failed = []
    page.on('response', (response) => {
      if (response.status() >= 400 && !new URL(response.url()).pathname.startsWith('/bible/')) failed.push(`${response.status()} ${response.url()}`)
    })
    await page.addInitScript(() => {
      window.__refusals = []
      document.addEventListener('securitypolicyviolation', (e) => window.__refusals.push(`${e.violatedDirective} ${e.blockedURI}`))
    })
    const account = { email: 'browser@example.org', password: 'Passw0rd!' }
    const { accessToken: token } = (await api(proxy.baseUrl, 'POST', '/api/auth/register', null, { ...account, displayName: 'Browser' })).body
    await signIn(page, proxy.baseUrl, account)
    const policy = (await fetch(`${proxy.baseUrl}/`)).headers.get('content-security-policy')
    assert.match(policy, /connect-src 'self'/)
    // The hub's WebSocket from the page, as the app opens it: ws: on the page's own host and port.
    const handshake = await page.evaluate((accessToken) => new Promise((resolve) => {
      const socket = new WebSocket(`${location.origin.replace(/^http/, 'ws')}/hubs/collaboration?access_token=${encodeURIComponent(accessToken)}`)
      socket.onopen = () => socket.send('{"protocol":"json","version":1}\x1e')
      socket.onmessage = (event) => { resolve(String(event.data)); socket.close() }
      socket.onerror = () => resolve('refused')
    }), token)
    assert.equal(handshake, '{}\x1e')
    assert.deepEqual(await page.evaluate(() => window.__refusals), [])
    assert.deepEqual(problems, [])
    assert.deepEqual(failed, [])
  } finally {
    await browser.close()
  }
})
