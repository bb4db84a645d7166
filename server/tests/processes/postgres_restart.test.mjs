// A server keeping its records on PostgreSQL rides out a restart of the
// database under load: every write it acknowledged is there afterwards, the
// requests that hit the restart are refused with a clean 503 (never a crash or
// a dropped connection), and the same server process serves again once the
// database is back, without being restarted itself.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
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

test('a PostgreSQL restart mid-load loses no acknowledged write and the server recovers by itself', async () => {
  const user = (await api(server, 'POST', '/api/auth/register', null, { email: 'load@example.org', password: 'Passw0rd!', displayName: 'Load' })).body
  const token = user.accessToken
  const acknowledged = []
  const refusals = []
  let stopLoad = false
  let sent = 0

  async function writer(id) {
    while (!stopLoad) {
      const content = `writer ${id} note ${sent++}`
      const reply = await api(server, 'POST', '/api/notes', token, { verseRef: 'JHN.3.16', content, tags: [], isShared: false })
      if (reply.status === 201) acknowledged.push(content)
      else refusals.push(reply)
    }
  }
  async function reader() {
    while (!stopLoad) {
      const reply = await api(server, 'GET', '/api/notes', token)
      if (reply.status !== 200) refusals.push(reply)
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
