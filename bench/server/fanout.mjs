// Hub fan-out: a presenter's PushPresenterVerse reaching every member of a
// reading plan, each member a separate user on their own hub connection
// through the official SignalR client. All clients live in this process, so
// send and arrival times come from one clock; the figures include this
// process taking the frames off 200 sockets one after the other. Members may
// be split over several server processes sharing one hub.
import { createRequire } from 'node:module'
import path from 'node:path'
import { performance } from 'node:perf_hooks'
import { fileURLToPath } from 'node:url'
import { api as restCall } from '../../web/e2e/support/server.mjs'

const webRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../web')
const { HubConnectionBuilder, LogLevel } = createRequire(path.join(webRoot, 'package.json'))('@microsoft/signalr')

/** One call of the server's REST API; throws with the status and body on failure. */
export async function api(baseUrl, method, pathName, token, body) {
  const { status, body: answer } = await restCall(baseUrl, method, pathName, token, body)
  if (status >= 400) throw new Error(`${method} ${pathName}: ${status} ${JSON.stringify(answer)}`)
  return answer
}

// Runs `task` over `items` with at most `limit` at a time.
async function inBatches(items, limit, task) {
  const results = new Array(items.length)
  let next = 0
  await Promise.all(Array.from({ length: limit }, async () => {
    while (next < items.length) {
      const i = next++
      results[i] = await task(items[i], i)
    }
  }))
  return results
}

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]

// baseUrls: one server address, or several processes sharing one hub: the
// presenter connects to the first, member i to baseUrls[i % n]. `tag` keeps
// the accounts of several runs on one database apart.
export async function hubFanOut(baseUrls, { clients = 200, pushes = 20, timeoutMs = 10000, tag = '' } = {}) {
  const urls = Array.isArray(baseUrls) ? baseUrls : [baseUrls]
  const baseUrl = urls[0]
  const register = (name) => api(baseUrl, 'POST', '/api/auth/register', null,
    { email: `${name}${tag}@fanout.example`, password: 'Passw0rd!', displayName: name })
  const presenter = await register('presenter')
  const plan = await api(baseUrl, 'POST', '/api/plans', presenter.accessToken,
    { title: 'Fan-out', description: null, isPublic: true })
  await api(baseUrl, 'POST', `/api/plans/${plan.id}/days`, presenter.accessToken,
    { dayNumber: 1, title: 'Day one', verseRefs: ['JHN.1.1'] })
  await api(baseUrl, 'POST', `/api/plans/${plan.id}/publish`, presenter.accessToken)

  const members = await inBatches(Array.from({ length: clients }, (_, i) => `member${i}`), 8, async (name) => {
    const member = await register(name)
    await api(baseUrl, 'POST', `/api/plans/${plan.id}/join`, member.accessToken)
    return member
  })

  const connect = (token, url = baseUrl) => new HubConnectionBuilder()
    .withUrl(`${url}/hubs/collaboration`, { accessTokenFactory: () => token })
    .configureLogging(LogLevel.None)
    .build()

  const sentAt = new Map()      // verse reference -> send time
  const arrivals = new Map()    // verse reference -> delivery times in ms
  const waiting = new Map()     // verse reference -> resolve, once all arrived
  const listeners = members.map((member, i) => {
    const connection = connect(member.accessToken, urls[i % urls.length])
    connection.on('PresenterVerseChanged', ({ verseRef }) => {
      const now = performance.now()
      const times = arrivals.get(verseRef)
      if (!times) return
      times.push(now - sentAt.get(verseRef))
      if (times.length === clients) waiting.get(verseRef)?.()
    })
    return connection
  })
  const sender = connect(presenter.accessToken)
  try {
    await inBatches(listeners, 20, async (connection) => {
      await connection.start()
      await connection.invoke('JoinPlan', plan.id)
    })
    await sender.start()
    await sender.invoke('JoinPlan', plan.id)
    await new Promise((resolve) => setTimeout(resolve, 500))  // let the join notices settle

    const all = []
    const untilAll = []
    let delivered = 0
    for (let i = 1; i <= pushes; i++) {
      const verseRef = `PSA.119.${i}`
      const times = []
      arrivals.set(verseRef, times)
      const done = new Promise((resolve) => {
        waiting.set(verseRef, resolve)
        setTimeout(resolve, timeoutMs)
      })
      sentAt.set(verseRef, performance.now())
      await sender.invoke('PushPresenterVerse', plan.id, verseRef)
      await done
      delivered += times.length
      all.push(...times)
      if (times.length === clients) untilAll.push(Math.max(...times))
      await new Promise((resolve) => setTimeout(resolve, 100))
    }
    all.sort((a, b) => a - b)
    untilAll.sort((a, b) => a - b)
    return {
      clients: listeners.length,
      pushes,
      expected: pushes * clients,
      delivered,
      medianMs: percentile(all, 50),
      p99Ms: percentile(all, 99),
      medianAllMs: untilAll.length ? percentile(untilAll, 50) : NaN,
      worstAllMs: untilAll.length ? untilAll[untilAll.length - 1] : NaN,
    }
  } finally {
    await Promise.all([sender, ...listeners].map((c) => c.stop().catch(() => {})))
  }
}
