// Two server processes sharing their records (one SQLite file, or one
// PostgreSQL database) and one Redis hub backplane serve members as one
// server: a sign-in on one is honoured by the other, writes on one are read on
// the other, hub events cross between them, a sign-out on one closes hub
// connections on the other, failed sign-ins add up over both, and a refresh
// token replayed on one after it was rotated on the other ends the session
// everywhere. The same cases run once per storage.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, rmSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { startServer } from '../../../web/e2e/support/server.mjs'
import { startPostgres } from './postgres.mjs'
import { startRedis } from './redis.mjs'
import { api } from './support.mjs'

const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../web')
const { HubConnectionBuilder, LogLevel } = createRequire(path.join(webRoot, 'package.json'))('@microsoft/signalr')

// Failed sign-ins allowed per account before the answer is 429 (five times as many per address).
const attemptsAllowed = 3

// One PostgreSQL server for the whole file, started when its case comes up;
// the case gets a fresh database on it.
let postgres
after(() => postgres?.stop())

const storages = [
  // Without --database both processes use the SQLite file of their shared data folder.
  { name: 'one SQLite file', args: async () => [] },
  {
    name: 'PostgreSQL',
    args: async () => {
      postgres ??= await startPostgres()
      return ['--database', await postgres.createDatabase('two_processes')]
    },
  },
]

function connect(server, token) {
  return new HubConnectionBuilder()
    .withUrl(`${server.baseUrl}/hubs/collaboration`, { accessTokenFactory: () => token })
    .configureLogging(LogLevel.None)
    .build()
}

function nextEvent(connection, name) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${name} event`)), 5000)
    connection.on(name, (payload) => {
      clearTimeout(timer)
      resolve(payload)
    })
  })
}

for (const storage of storages) {
  describe(`two processes on ${storage.name} and one Redis`, () => {
    let redis
    let dataDir
    let a
    let b

    before(async () => {
      redis = await startRedis()
      dataDir = mkdtempSync(path.join(tmpdir(), 'orlavex-two-processes-'))
      const extraArgs = ['--hub-backplane', redis.url, '--sign-in-attempts', String(attemptsAllowed), ...await storage.args()]
      // One after the other: the first makes the records and the token signing secret, the second reads them.
      a = await startServer({ dataDir, extraArgs })
      b = await startServer({ dataDir, extraArgs })
    })

    after(async () => {
      await a?.stop()
      await b?.stop()
      await redis?.stop()
      if (dataDir) rmSync(dataDir, { recursive: true, force: true })
    })

    let owner
    let member
    let plan

    test('a user signed in on one process is served by the other, reads and writes alike', async () => {
      owner = (await api(a, 'POST', '/api/auth/register', null, { email: 'pastor@example.org', password: 'Passw0rd!', displayName: 'Pastor' })).body
      member = (await api(b, 'POST', '/api/auth/register', null, { email: 'member@example.org', password: 'Passw0rd!', displayName: 'Member' })).body
      const note = await api(b, 'POST', '/api/notes', owner.accessToken, { verseRef: 'JHN.3.16', content: 'Written on B', tags: [], isShared: false })
      assert.equal(note.status, 201)
      const listed = await api(a, 'GET', '/api/notes', owner.accessToken)
      assert.equal(listed.status, 200)
      assert.deepEqual(listed.body.map((n) => n.content), ['Written on B'])
      const edited = await api(a, 'PUT', `/api/notes/${note.body.id}`, owner.accessToken, { verseRef: 'JHN.3.16', content: 'Edited on A', tags: ['grace'], isShared: true })
      assert.equal(edited.status, 200)
      const reread = await api(b, 'GET', '/api/notes', owner.accessToken)
      assert.deepEqual(reread.body.map((n) => [n.content, n.tags, n.isShared]), [['Edited on A', ['grace'], true]])

      plan = (await api(a, 'POST', '/api/plans', owner.accessToken, { title: 'Gospels', description: null, isPublic: true })).body
      await api(a, 'POST', `/api/plans/${plan.id}/days`, owner.accessToken, { dayNumber: 1, title: 'Start', verseRefs: ['JHN.1.1'] })
      assert.equal((await api(b, 'POST', `/api/plans/${plan.id}/publish`, owner.accessToken)).status, 200)
      assert.equal((await api(b, 'POST', `/api/plans/${plan.id}/join`, member.accessToken)).status, 204)
    })

    test('a presenter on one process reaches a plan member on the other, both ways', async () => {
      const presenter = connect(a, owner.accessToken)
      const listener = connect(b, member.accessToken)
      try {
        await Promise.all([presenter.start(), listener.start()])
        await listener.invoke('JoinPlan', plan.id)
        const joined = nextEvent(listener, 'UserJoined')
        await presenter.invoke('JoinPlan', plan.id)
        assert.equal((await joined).userId, owner.user.id)
        const verse = nextEvent(listener, 'PresenterVerseChanged')
        await presenter.invoke('PushPresenterVerse', plan.id, 'JHN.1.14')
        assert.deepEqual(await verse, { verseRef: 'JHN.1.14', planId: plan.id, userId: owner.user.id, displayName: 'Pastor' })
        const progress = nextEvent(presenter, 'ProgressUpdated')
        await listener.invoke('BroadcastProgress', plan.id, 1)
        assert.equal((await progress).userId, member.user.id)
      } finally {
        await Promise.all([presenter.stop(), listener.stop()])
      }
    })

    test('signing out everywhere on one process closes the user\'s hub connection on the other', { timeout: 30000 }, async () => {
      const phone = (await api(a, 'POST', '/api/auth/login', null, { email: 'member@example.org', password: 'Passw0rd!' })).body
      const laptop = (await api(b, 'POST', '/api/auth/login', null, { email: 'member@example.org', password: 'Passw0rd!' })).body
      const connection = connect(b, laptop.accessToken)
      await connection.start()
      const closed = new Promise((resolve) => connection.onclose(resolve))
      assert.equal((await api(a, 'POST', '/api/auth/logout', phone.accessToken, { everywhere: true })).status, 204)
      assert.match(String(await closed), /session has ended/)
      assert.equal((await api(b, 'GET', '/api/notes', laptop.accessToken)).status, 401)
    })

    test('failed sign-ins on both processes add up to one limit', { timeout: 60000 }, async () => {
      await api(a, 'POST', '/api/auth/register', null, { email: 'guessed@example.org', password: 'Passw0rd!', displayName: 'Guessed' })
      const servers = [a, b, a]
      assert.equal(servers.length, attemptsAllowed)
      for (const server of servers) {
        const wrong = await api(server, 'POST', '/api/auth/login', null, { email: 'guessed@example.org', password: 'Wrong-guess1' })
        assert.equal(wrong.status, 401)
      }
      // Even the right password waits now, on either process.
      for (const server of [b, a]) {
        const refused = await api(server, 'POST', '/api/auth/login', null, { email: 'guessed@example.org', password: 'Passw0rd!' })
        assert.equal(refused.status, 429)
        assert.match(refused.body.description, /Too many failed sign-in attempts/)
      }
      // Other accounts from the same address are not held up by it.
      assert.equal((await api(b, 'POST', '/api/auth/login', null, { email: 'pastor@example.org', password: 'Passw0rd!' })).status, 200)
    })

    test('signing out one device on one process closes that device\'s hub connection on the other, and only that one', { timeout: 15000 }, async () => {
      const laptop = (await api(a, 'POST', '/api/auth/login', null, { email: 'pastor@example.org', password: 'Passw0rd!' })).body
      const tablet = (await api(b, 'POST', '/api/auth/login', null, { email: 'pastor@example.org', password: 'Passw0rd!' })).body
      const laptopHub = connect(b, laptop.accessToken)
      const tabletHub = connect(a, tablet.accessToken)
      try {
        await Promise.all([laptopHub.start(), tabletHub.start()])
        const closed = new Promise((resolve) => laptopHub.onclose(resolve))
        assert.equal((await api(a, 'POST', '/api/auth/logout', null, { refreshToken: laptop.refreshToken })).status, 204)
        assert.match(String(await closed), /session has ended/)
        await tabletHub.invoke('JoinPlan', plan.id)  // the other device's session lives on
        assert.equal((await api(b, 'GET', '/api/notes', tablet.accessToken)).status, 200)
      } finally {
        await Promise.all([laptopHub.stop(), tabletHub.stop()])
      }
    })

    test('a rotated refresh token: honoured on the other process within the grace, later it ends the session on both', { timeout: 40000 }, async () => {
      const session = (await api(a, 'POST', '/api/auth/login', null, { email: 'member@example.org', password: 'Passw0rd!' })).body
      const hub = connect(a, session.accessToken)
      await hub.start()
      const closed = new Promise((resolve) => hub.onclose(resolve))
      try {
        const rotated = await api(a, 'POST', '/api/auth/refresh', null, { refreshToken: session.refreshToken })
        assert.equal(rotated.status, 200)
        // A second tab of the same sign-in, served by the other process a moment later, gets the same successor.
        const sameAgain = await api(b, 'POST', '/api/auth/refresh', null, { refreshToken: session.refreshToken })
        assert.equal(sameAgain.status, 200)
        assert.equal(sameAgain.body.refreshToken, rotated.body.refreshToken)

        await new Promise((resolve) => setTimeout(resolve, 10500))  // past the 10 s grace
        const replayed = await api(b, 'POST', '/api/auth/refresh', null, { refreshToken: session.refreshToken })
        assert.equal(replayed.status, 401)
        assert.match(String(await closed), /session has ended/)
        assert.equal((await api(a, 'POST', '/api/auth/refresh', null, { refreshToken: rotated.body.refreshToken })).status, 401)
        assert.equal((await api(a, 'GET', '/api/notes', rotated.body.accessToken)).status, 401)
      } finally {
        await hub.stop()
      }
    })

    test('a user\'s hub connections on both processes count against one limit', { timeout: 60000 }, async () => {
      const { accessToken } = (await api(a, 'POST', '/api/auth/login', null, { email: 'pastor@example.org', password: 'Passw0rd!' })).body
      const connectionsAllowed = 16
      const open = Array.from({ length: connectionsAllowed }, (_, i) => connect(i % 2 ? b : a, accessToken))
      const extra = connect(b, accessToken)
      const replacement = connect(b, accessToken)
      try {
        for (const connection of open) await connection.start()
        await assert.rejects(extra.start())
        // A connection closed on one process makes room on the other.
        await open[0].stop()
        for (let attempt = 1; ; attempt++) {
          try {
            await replacement.start()
            break
          } catch (error) {
            if (attempt === 10) throw error  // the closed one is let go a moment after the client sees it close
            await new Promise((resolve) => setTimeout(resolve, 200))
          }
        }
        await replacement.invoke('JoinPlan', plan.id)
      } finally {
        await Promise.all([...open, extra, replacement].map((c) => c.stop()))
      }
    })

    // Last: it stops Redis.
    test('with Redis gone, a sign-out on one process still closes the hub connection on the other within a keep-alive round, and sign-ins go on', { timeout: 60000 }, async () => {
      const session = (await api(b, 'POST', '/api/auth/login', null, { email: 'pastor@example.org', password: 'Passw0rd!' })).body
      const hub = connect(b, session.accessToken)
      await hub.start()
      const closed = new Promise((resolve) => hub.onclose(resolve))
      try {
        await redis.stop()
        assert.equal((await api(a, 'POST', '/api/auth/logout', null, { refreshToken: session.refreshToken })).status, 204)
        assert.match(String(await closed), /session has ended/)
        assert.equal((await api(a, 'POST', '/api/auth/login', null, { email: 'pastor@example.org', password: 'Passw0rd!' })).status, 200)
      } finally {
        await hub.stop()
      }
    })
  })
}
