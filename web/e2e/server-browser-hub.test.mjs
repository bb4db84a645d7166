// A browser page on another allowed origin signs in with credentials-carrying
// CORS requests and uses the hub through the official SignalR browser client.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { launchChromium } from './support/app.mjs'
import { startServer } from './support/server.mjs'

const here = path.dirname(fileURLToPath(import.meta.url))
const signalrBundle = readFileSync(path.join(here, '../node_modules/@microsoft/signalr/dist/browser/signalr.js'))

let page, browser, server
const pageHost = createServer((req, res) => {
  if (req.url === '/signalr.js') {
    res.writeHead(200, { 'Content-Type': 'text/javascript' })
    res.end(signalrBundle)
  } else {
    res.writeHead(200, { 'Content-Type': 'text/html' })
    res.end('<!doctype html><script src="/signalr.js"></script>')
  }
})

before(async () => {
  await new Promise((resolve) => pageHost.listen(0, '127.0.0.1', resolve))
  const pageOrigin = `http://127.0.0.1:${pageHost.address().port}`
  server = await startServer({ extraArgs: ['--allowed-origins', pageOrigin] })
  browser = await launchChromium()
  page = await browser.newPage()
  await page.goto(pageOrigin)
})

after(async () => {
  await browser?.close()
  await server?.stop()
  pageHost.close()
})

test('the browser client negotiates across origins with credentials and relays a presenter verse', async () => {
  const result = await page.evaluate(async (api) => {
    const call = async (method, pathName, token, body) => {
      const response = await fetch(api + pathName, {
        method,
        credentials: 'include',
        headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
        body: body === undefined ? undefined : JSON.stringify(body),
      })
      const text = await response.text()
      return text ? JSON.parse(text) : null
    }
    const owner = await call('POST', '/api/auth/register', null,
      { email: 'owner@example.org', password: 'Passw0rd!', displayName: 'Owner' })
    const member = await call('POST', '/api/auth/register', null,
      { email: 'member@example.org', password: 'Passw0rd!', displayName: 'Member' })
    const plan = await call('POST', '/api/plans', owner.accessToken, { title: 'Acts', description: null, isPublic: true })
    await call('POST', `/api/plans/${plan.id}/days`, owner.accessToken, { dayNumber: 1, title: 'One', verseRefs: ['ACT.1.1'] })
    await call('POST', `/api/plans/${plan.id}/publish`, owner.accessToken)
    await call('POST', `/api/plans/${plan.id}/join`, member.accessToken)

    const connect = (token) => new signalR.HubConnectionBuilder()
      .withUrl(`${api}/hubs/collaboration`, { accessTokenFactory: () => token })
      .configureLogging(signalR.LogLevel.None)
      .build()
    const presenter = connect(owner.accessToken)
    const listener = connect(member.accessToken)
    await presenter.start()
    await listener.start()
    const received = new Promise((resolve) => listener.on('PresenterVerseChanged', resolve))
    await listener.invoke('JoinPlan', plan.id)
    await presenter.invoke('JoinPlan', plan.id)
    await presenter.invoke('PushPresenterVerse', plan.id, 'ACT.1.8')
    const event = await received
    const transport = presenter.connection.transport.constructor.name
    await presenter.stop()
    await listener.stop()
    return { event, transport }
  }, server.baseUrl)

  assert.equal(result.event.verseRef, 'ACT.1.8')
  assert.equal(result.event.displayName, 'Owner')
  assert.equal(result.transport, 'WebSocketTransport')
})
