// The realtime plan hub driven by the official SignalR client.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { HubConnectionBuilder, LogLevel } from '@microsoft/signalr'
import { api as restCall, startServer } from './support/server.mjs'

let server

before(async () => { server = await startServer({ adminEmail: 'pastor@example.org' }) })
after(async () => { await server?.stop() })

const api = (method, pathName, token, body) => restCall(server.baseUrl, method, pathName, token, body)

async function register(name) {
  const r = await api('POST', '/api/auth/register', null, {
    email: `${name}@example.org`, password: 'Passw0rd!', displayName: name,
  })
  assert.equal(r.status, 200)
  return r.body
}

function connect(token) {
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

test('plan members join, push a presenter verse and receive it in another connection', async () => {
  const owner = await register('pastor')
  const member = await register('member')
  const outsider = await register('outsider')
  const plan = (await api('POST', '/api/plans', owner.accessToken, { title: 'Gospels', description: null, isPublic: true })).body
  await api('POST', `/api/plans/${plan.id}/days`, owner.accessToken, { dayNumber: 1, title: 'Start', verseRefs: ['JHN.1.1'] })
  assert.equal((await api('POST', `/api/plans/${plan.id}/publish`, owner.accessToken)).status, 200)
  assert.equal((await api('POST', `/api/plans/${plan.id}/join`, member.accessToken)).status, 204)

  const presenter = connect(owner.accessToken)
  const listener = connect(member.accessToken)
  const stranger = connect(outsider.accessToken)
  try {
    await Promise.all([presenter.start(), listener.start(), stranger.start()])
    await listener.invoke('JoinPlan', plan.id)

    const joined = nextEvent(listener, 'UserJoined')
    await presenter.invoke('JoinPlan', plan.id)
    assert.equal((await joined).userId, owner.user.id)

    const verse = nextEvent(listener, 'PresenterVerseChanged')
    await presenter.invoke('PushPresenterVerse', plan.id, 'John.3.16')
    assert.deepEqual(await verse, {
      planId: plan.id, userId: owner.user.id, displayName: 'pastor', verseRef: 'John.3.16',
    })

    const progress = nextEvent(presenter, 'ProgressUpdated')
    await listener.invoke('BroadcastProgress', plan.id, { currentDay: 1 })
    assert.deepEqual((await progress).progress, { currentDay: 1 })

    const annotation = nextEvent(presenter, 'AnnotationReceived')
    await listener.invoke('BroadcastAnnotation', plan.id, 'JHN.3.16', { color: 'yellow' })
    const received = await annotation
    assert.equal(received.verseRef, 'JHN.3.16')
    assert.deepEqual(received.annotation, { color: 'yellow' })

    // Someone outside the plan can neither join its group nor send to it.
    await assert.rejects(stranger.invoke('JoinPlan', plan.id), /participants/)
    await assert.rejects(stranger.invoke('PushPresenterVerse', plan.id, 'GEN.1.1'), /Join the reading plan/)

    const left = nextEvent(presenter, 'UserLeft')
    await listener.invoke('LeavePlan', plan.id)
    assert.equal((await left).userId, member.user.id)
  } finally {
    await Promise.all([presenter.stop(), listener.stop(), stranger.stop()])
  }
})

test('the hub refuses connections without a valid access token', async () => {
  await assert.rejects(connect('').start())
  await assert.rejects(connect('not-a-token').start())
})

test('revoking a user\'s sessions closes their hub connection', async () => {
  const admin = (await api('POST', '/api/auth/login', null, { email: 'pastor@example.org', password: 'Passw0rd!' })).body
  const member = (await api('POST', '/api/auth/login', null, { email: 'member@example.org', password: 'Passw0rd!' })).body
  const connection = connect(member.accessToken)
  await connection.start()
  const closed = new Promise((resolve) => connection.onclose(resolve))
  assert.equal((await api('POST', `/api/admin/users/${member.user.id}/revoke-sessions`, admin.accessToken)).status, 204)
  const error = await closed
  assert.match(String(error), /session has ended/)
  assert.equal(connection.state, 'Disconnected')
})

test('signing out everywhere closes the hub connections of every session of the user', { timeout: 10000 }, async () => {
  const phone = (await api('POST', '/api/auth/login', null, { email: 'member@example.org', password: 'Passw0rd!' })).body
  const laptop = (await api('POST', '/api/auth/login', null, { email: 'member@example.org', password: 'Passw0rd!' })).body
  const connection = connect(laptop.accessToken)
  await connection.start()
  const closed = new Promise((resolve) => connection.onclose(resolve))
  assert.equal((await api('POST', '/api/auth/logout', phone.accessToken, { everywhere: true })).status, 204)
  assert.match(String(await closed), /session has ended/)
})
