// A server keeping its records on PostgreSQL rides out a restart of the
// database under load: every write it acknowledged is there afterwards, the
// requests that hit the restart are refused with a clean 503 (never a crash or
// a dropped connection), and the same server process serves again once the
// database is back, without being restarted itself.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import http from 'node:http'
import { startServer } from '../../../web/e2e/support/server.mjs'
import { startPostgres } from './postgres.mjs'
import { api } from './support.mjs'

let postgres
let server

before(async () => {
  postgres = await startPostgres()
  server = await startServer({ extraArgs: ['--database', postgres.url, '--threads', '2'] })
})

after(async () => {
  await server?.stop()
  postgres?.stop()
})

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// A list is sent in pieces, each read from the database as the client takes
// the one before; when the database goes away between two pieces the server
// can only end the connection mid-answer. This reads such an answer with
// node's own client, which says whether the body arrived whole.
function readList(pathName, token) {
  return new Promise((resolve) => {
    const request = http.get(server.baseUrl + pathName, { headers: { Authorization: `Bearer ${token}` } }, (response) => {
      let text = ''
      response.setEncoding('utf8')
      response.on('data', (chunk) => { text += chunk })
      response.on('error', () => {})
      response.on('close', () => resolve({ status: response.statusCode, whole: response.complete, text }))
    })
    request.on('error', (error) => resolve({ status: 'no answer', error: String(error), exit: server.exit }))
  })
}

test('a PostgreSQL restart mid-load loses no acknowledged write and the server recovers by itself', async () => {
  const user = (await api(server, 'POST', '/api/auth/register', null, { email: 'load@example.org', password: 'Passw0rd!', displayName: 'Load' })).body
  const token = user.accessToken
  const acknowledged = []
  const refusals = []
  let stopLoad = false
  let sent = 0
  // A request that fails outright (a dropped connection, a crashed server) is
  // kept with the others so the assertions below can say what happened.
  const call = (...args) => api(server, ...args).catch((error) => ({ status: 'no answer', error: String(error.cause ?? error), exit: server.exit }))

  async function writer(id) {
    while (!stopLoad) {
      const content = `writer ${id} note ${sent++}`
      const reply = await call('POST', '/api/notes', token, { verseRef: 'JHN.3.16', content, tags: [], isShared: false })
      if (reply.status === 201) acknowledged.push(content)
      else refusals.push(reply)
    }
  }
  let listsCut = 0
  async function reader() {
    while (!stopLoad) {
      const reply = await readList('/api/notes', token)
      if (reply.status === 200 && !reply.whole) listsCut++
      else if (reply.status === 200) assert.ok(Array.isArray(JSON.parse(reply.text)), 'a whole answer is a whole list')
      else refusals.push({ status: reply.status, body: reply.text ? JSON.parse(reply.text) : reply })
    }
  }

  const load = [0, 1, 2, 3, 4, 5].map(writer).concat([reader(), reader()])
  await sleep(800)
  const beforeRestart = acknowledged.length
  await postgres.restart()
  await sleep(800)
  stopLoad = true
  await Promise.all(load)

  assert.ok(beforeRestart > 0, 'writes were acknowledged before the restart')
  // A list cut mid-answer is seen by the client as broken, never as a shorter list.
  if (listsCut) console.log(`${listsCut} list answers were cut mid-answer by the restart`)
  for (const reply of refusals) {
    assert.equal(reply.status, 503, `only "unavailable" refusals, got ${JSON.stringify(reply)}`)
    assert.equal(typeof reply.body?.title, 'string')
  }

  // The same process serves again: a write succeeds within a few seconds.
  let recovered = null
  for (let i = 0; i < 50 && recovered?.status !== 201; i++) {
    recovered = await api(server, 'POST', '/api/notes', token, { verseRef: 'JHN.1.1', content: 'after the restart', tags: [], isShared: false })
    if (recovered.status !== 201) await sleep(200)
  }
  assert.equal(recovered.status, 201, JSON.stringify(recovered))
  assert.ok(acknowledged.length > beforeRestart, 'writes were acknowledged after the restart too')

  const stored = new Set((await api(server, 'GET', '/api/notes', token)).body.map((n) => n.content))
  const lost = acknowledged.filter((content) => !stored.has(content))
  assert.deepEqual(lost, [], 'every acknowledged write is stored')
  assert.ok(stored.has('after the restart'))
})
