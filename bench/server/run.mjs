#!/usr/bin/env node
// Server benchmark driver (run through run.sh, which builds the server first).
//
// 1. REST under load, side by side in one run: wrk with 64 connections on an
//    authenticated GET /api/notes (50 notes) and an authenticated POST
//    /api/plans/{id}/progress (a write), for one server process and for two
//    processes behind the shipped nginx configuration sharing one database and
//    one Redis, first on SQLite, then on PostgreSQL: a private server started
//    here in a temporary folder (a fresh database per set-up), or the one
//    named with --database URL. Requests per second, p99 latency, every error
//    (socket errors and non-2xx answers), the connections the processes hold
//    open to PostgreSQL, and the ratios.
// 2. The ceiling: a bare Beast server on the same two threads answering the
//    same /api/notes JSON from memory (bare_json_server.cpp), and the single
//    process's share of it. Also GET /api/community?feed=everyone.
// 3. GET /api/notes alone and while other clients sign in without pause;
//    password checks run off the request strand, so the ratio shows what
//    sign-ins cost everyone else.
// 4. Hub fan-out: one presenter push reaching 200 connected plan members
//    (official SignalR client), median delivery time, with every member on
//    one process beside members split over two processes sharing PostgreSQL
//    and Redis (see fanout.mjs).
//
// Usage: node bench/server/run.mjs [--duration SECONDS] [--clients N] [--database URL]
import { execFile, spawn } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { loadavg, tmpdir } from 'node:os'
import path from 'node:path'
import { parseArgs, promisify } from 'node:util'
import { startServer } from '../../web/e2e/support/server.mjs'
import { startNginx } from '../../server/tests/processes/nginx.mjs'
import { startPostgres } from '../../server/tests/processes/postgres.mjs'
import { startRedis } from '../../server/tests/processes/redis.mjs'
import { api, hubFanOut } from './fanout.mjs'

const { values: options } = parseArgs({
  options: {
    duration: { type: 'string', default: '20' },
    clients: { type: 'string', default: '200' },
    database: { type: 'string', default: '' },
  },
})
const duration = Number(options.duration)
const hubClients = Number(options.clients)
const connections = 64
const password = 'Passw0rd!'

// One reader with 50 notes and a 30-day reading plan they follow; 60 public
// posts from them and a second author. `tag` keeps the accounts of several
// set-ups on one database apart.
async function seed(baseUrl, tag = '') {
  const register = (name) => api(baseUrl, 'POST', '/api/auth/register', null,
    { email: `${name}${tag}@bench.example`, password, displayName: name })
  const reader = await register('reader')
  const writer = await register('writer')
  for (let i = 1; i <= 50; i++) {
    await api(baseUrl, 'POST', '/api/notes', reader.accessToken, {
      verseRef: `JHN.3.${i}`, content: `Note ${i}: ${'a thought on the verse '.repeat(4)}`, tags: ['study', `week${i % 7}`], isShared: i % 2 === 0,
    })
  }
  for (let i = 1; i <= 60; i++) {
    const author = i % 3 === 0 ? reader : writer
    await api(baseUrl, 'POST', '/api/community', author.accessToken, {
      kind: i % 2 ? 'Post' : 'FavouriteVerse', visibility: 'Public', title: `Post ${i}`,
      body: `Reflection ${i}: ${'grace and peace '.repeat(6)}`, verseRef: i % 2 ? null : `PSA.23.${(i % 6) + 1}`, tags: ['hope'], deck: null,
    })
  }
  const plan = await api(baseUrl, 'POST', '/api/plans', writer.accessToken, { title: 'Psalms', description: null, isPublic: true })
  for (let day = 1; day <= 30; day++)
    await api(baseUrl, 'POST', `/api/plans/${plan.id}/days`, writer.accessToken, { dayNumber: day, title: `Day ${day}`, verseRefs: [`PSA.${day}.1`] })
  await api(baseUrl, 'POST', `/api/plans/${plan.id}/publish`, writer.accessToken)
  await api(baseUrl, 'POST', `/api/plans/${plan.id}/join`, reader.accessToken)
  return { reader, writer, plan }
}

function toMs(value, unit) {
  return Number(value) * ({ us: 0.001, ms: 1, s: 1000, m: 60000 }[unit] ?? NaN)
}

// Runs wrk and reads its summary (with --latency).
function wrk(args) {
  return new Promise((resolve, reject) => {
    const child = spawn('wrk', args, { stdio: ['ignore', 'pipe', 'inherit'] })
    let out = ''
    child.stdout.on('data', (chunk) => { out += chunk })
    child.once('error', reject)
    child.once('exit', (code) => {
      if (code !== 0) return reject(new Error(`wrk exited with ${code}:\n${out}`))
      const p99 = /^\s+99%\s+([\d.]+)(us|ms|s|m)\s*$/m.exec(out)
      const rps = /^Requests\/sec:\s+([\d.]+)/m.exec(out)
      const total = /^\s+(\d+) requests in/m.exec(out)
      const sockets = /Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)/.exec(out)
      const non2xx = /Non-2xx or 3xx responses: (\d+)/.exec(out)
      if (!p99 || !rps || !total) return reject(new Error(`cannot read wrk's output:\n${out}`))
      resolve({
        requests: Number(total[1]),
        rps: Number(rps[1]),
        p99Ms: toMs(p99[1], p99[2]),
        errors: (sockets ? sockets.slice(1).reduce((sum, n) => sum + Number(n), 0) : 0) + (non2xx ? Number(non2xx[1]) : 0),
      })
    })
  })
}

const load = (url, token, seconds, conns = connections) =>
  wrk(['-t2', `-c${conns}`, `-d${seconds}s`, '--latency', '-H', `Authorization: Bearer ${token}`, url])

// The reader records progress on the plan, cycling through its 30 days: one UPDATE each, on the write path.
function postLoad(baseUrl, token, planId, seconds) {
  const script = path.join(scratch, `progress-${planId}.lua`)
  writeFileSync(script, [
    'wrk.method = "POST"',
    'wrk.headers["Content-Type"] = "application/json"',
    `wrk.headers["Authorization"] = "Bearer ${token}"`,
    'local day = 0',
    'request = function()',
    '  day = day % 30 + 1',
    '  return wrk.format(nil, nil, nil, \'{"dayNumber":\' .. day .. \'}\')',
    'end',
    '',
  ].join('\n'))
  return wrk(['-t2', `-c${connections}`, `-d${seconds}s`, '--latency', '-s', script, `${baseUrl}/api/plans/${planId}/progress`])
}

// Two server processes on one data directory (database and signing secret),
// sharing one Redis, behind the shipped nginx configuration.
async function startPair(databaseArgs) {
  const redis = await startRedis()
  const dataDir = mkdtempSync(path.join(tmpdir(), 'orlavex-bench-pair-'))
  const extraArgs = ['--threads', '2', '--hub-backplane', redis.url, ...databaseArgs]
  const started = []
  try {
    // One after the other: the first makes the signing secret, the second reads it.
    started.push(await startServer({ dataDir, extraArgs }))
    started.push(await startServer({ dataDir, extraArgs }))
    const proxy = await startNginx(started.map((s) => s.baseUrl))
    return {
      baseUrl: proxy.baseUrl,
      processes: started.map((s) => s.baseUrl),
      async stop() {
        await proxy.stop()
        for (const s of started) await s.stop()
        await redis.stop()
        rmSync(dataDir, { recursive: true, force: true })
      },
    }
  } catch (error) {
    for (const s of started) await s.stop()
    await redis.stop()
    rmSync(dataDir, { recursive: true, force: true })
    throw error
  }
}

async function startSingle(databaseArgs) {
  const server = await startServer({ extraArgs: ['--threads', '2', ...databaseArgs] })
  return { baseUrl: server.baseUrl, processes: [server.baseUrl], stop: () => server.stop() }
}

const fmt = (n, digits = 1) => n.toFixed(digits)
const line = (label, r) =>
  `${label.padEnd(44)} ${fmt(r.rps, 0).padStart(8)} req/s   p99 ${fmt(r.p99Ms, 2).padStart(7)} ms   errors ${r.errors}`

// The ceiling server prints its port on its first line.
function startBareServer(bodyFile) {
  const binary = path.join(process.env.ORLAVEX_BUILD_DIR ?? 'build', 'bench', 'bench_bare_json_server')
  return new Promise((resolve, reject) => {
    const child = spawn(binary, [bodyFile, '2'], { stdio: ['ignore', 'pipe', 'inherit'] })
    child.once('error', reject)
    child.stdout.once('data', (chunk) => resolve({ child, port: Number(String(chunk).trim()) }))
  })
}

const scratch = mkdtempSync(path.join(tmpdir(), 'orlavex-bench-'))
const runTag = `-${Date.now().toString(36)}`  // a database given with --database may hold earlier runs
const postgresStorage = privatePostgres(options.database)
const storages = [{ name: 'SQLite', args: async () => [] }, postgresStorage]
const errorCounts = []
const count = (...results) => { for (const r of results) errorCounts.push(r.errors) }

try {
  console.log(`load average ${loadavg().map((n) => n.toFixed(1)).join(' ')} (2 cores shared with wrk, nginx and the clients)`)
  console.log(`\nREST, ${connections} connections, ${duration} s each (wrk, loopback)`)
  const rest = []
  let ceilingBody = null
  let singleSqlite = null
  for (const storage of storages) {
    for (const [setup, start] of [['1 process', startSingle], ['2 processes + nginx', startPair]]) {
      const label = `${setup}, ${storage.name}`
      const args = await storage.args()
      const running = await start(args)
      try {
        const tag = `${runTag}-${rest.length}`
        const { reader, plan } = await seed(running.baseUrl, tag)
        const get = await load(`${running.baseUrl}/api/notes`, reader.accessToken, duration)
        const post = await postLoad(running.baseUrl, reader.accessToken, plan.id, duration)
        count(get, post)
        console.log(line(`${label}: GET /api/notes`, get))
        console.log(line(`${label}: POST .../progress`, post))
        if (storage.connections) console.log(`  connections the ${setup === '1 process' ? 'process holds' : 'processes hold'} open to PostgreSQL after the load: ${await storage.connections(args)}`)
        rest.push({ label, storage: storage.name, setup, get, post })
        if (!singleSqlite) {
          singleSqlite = { running, reader, get }
          ceilingBody = await (await fetch(`${running.baseUrl}/api/notes`, { headers: { Authorization: `Bearer ${reader.accessToken}` } })).text()
          const feed = await load(`${running.baseUrl}/api/community?feed=everyone`, reader.accessToken, duration)
          count(feed)
          console.log(line(`${label}: GET /api/community?feed=everyone`, feed))
          await sideBySideSignIns(running.baseUrl, reader.accessToken, tag)
        }
      } finally {
        await running.stop()
      }
    }
  }

  const bodyFile = path.join(scratch, 'notes.json')
  writeFileSync(bodyFile, ceilingBody)
  const bare = await startBareServer(bodyFile)
  let ceiling
  try {
    ceiling = await load(`http://127.0.0.1:${bare.port}/api/notes`, singleSqlite.reader.accessToken, duration)
  } finally {
    bare.child.kill()
  }
  count(ceiling)
  const single = singleSqlite.get
  console.log(line(`bare Beast, same ${ceilingBody.length} bytes from memory`, ceiling))

  console.log('\nRatios')
  console.log(`1 process SQLite / ceiling, GET /api/notes: throughput ${fmt(single.rps / ceiling.rps, 2)}x, p99 ${fmt(single.p99Ms / ceiling.p99Ms, 2)}x` +
    `   (target >= 5000 req/s and p99 <= 20 ms: ${single.rps >= 5000 && single.p99Ms <= 20 ? 'met' : 'not met'})`)
  for (const storage of storages) {
    const one = rest.find((r) => r.storage === storage.name && r.setup === '1 process')
    const two = rest.find((r) => r.storage === storage.name && r.setup !== '1 process')
    for (const kind of ['get', 'post'])
      console.log(`${storage.name}, 2 processes + nginx / 1 process, ${kind.toUpperCase()}: throughput ${fmt(two[kind].rps / one[kind].rps, 2)}x, p99 ${fmt(two[kind].p99Ms / one[kind].p99Ms, 2)}x`)
    if (storage.name !== 'SQLite') {
      const sqliteOne = rest.find((r) => r.storage === 'SQLite' && r.setup === '1 process')
      for (const kind of ['get', 'post'])
        console.log(`1 process, ${storage.name} / SQLite, ${kind.toUpperCase()}: throughput ${fmt(one[kind].rps / sqliteOne[kind].rps, 2)}x, p99 ${fmt(one[kind].p99Ms / sqliteOne[kind].p99Ms, 2)}x`)
    }
  }
  printCeilingShares(rest, ceiling)

  console.log(`\nHub fan-out: one push to ${hubClients} connected plan members (${postgresStorage.name}, Redis between processes)`)
  const fanOuts = []
  for (const [setup, start] of [['1 process', startSingle], ['2 processes, members split', startPair]]) {
    const running = await start(await postgresStorage.args())
    try {
      const hub = await hubFanOut(running.processes, { clients: hubClients, pushes: 20, tag: runTag })
      errorCounts.push(hub.expected - hub.delivered)
      fanOuts.push(hub)
      console.log(`${setup.padEnd(28)} deliveries ${hub.delivered}/${hub.expected}; per client median ${fmt(hub.medianMs, 2)} ms, ` +
        `p99 ${fmt(hub.p99Ms, 2)} ms; until all ${hubClients}: median ${fmt(hub.medianAllMs, 2)} ms, worst ${fmt(hub.worstAllMs, 2)} ms`)
    } finally {
      await running.stop()
    }
  }
  console.log(`2 processes / 1 process, fan-out: per client median ${fmt(fanOuts[1].medianMs / fanOuts[0].medianMs, 2)}x, ` +
    `until all median ${fmt(fanOuts[1].medianAllMs / fanOuts[0].medianAllMs, 2)}x`)

  const errors = errorCounts.reduce((sum, n) => sum + n, 0)
  console.log(errors === 0 ? '\nno errors' : `\n${errors} errors`)
  process.exitCode = errors === 0 ? 0 : 1
} finally {
  rmSync(scratch, { recursive: true, force: true })
  postgresStorage.stop()
}

// Every set-up's GET /api/notes beside the bare server's, and the two-process
// PostgreSQL set-up (the several-process deployment) beside one SQLite process.
function printCeilingShares(rest, ceiling) {
  for (const r of rest)
    console.log(`${r.label} / ceiling, GET /api/notes: throughput ${fmt(r.get.rps / ceiling.rps, 2)}x, p99 ${fmt(r.get.p99Ms / ceiling.p99Ms, 2)}x`)
  const sqliteOne = rest.find((r) => r.storage === 'SQLite' && r.setup === '1 process')
  const postgresTwo = rest.find((r) => r.storage === 'PostgreSQL' && r.setup !== '1 process')
  for (const kind of ['get', 'post'])
    console.log(`2 processes + nginx on PostgreSQL / 1 process on SQLite, ${kind.toUpperCase()}: throughput ` +
      `${fmt(postgresTwo[kind].rps / sqliteOne[kind].rps, 2)}x, p99 ${fmt(postgresTwo[kind].p99Ms / sqliteOne[kind].p99Ms, 2)}x`)
}

// The PostgreSQL storage of the run: the server named by `url`, or a private
// one started on first use (and stopped by stop()) with a fresh database for
// each set-up. connections() counts the sessions open on a set-up's database.
function privatePostgres(url) {
  let server = null
  let databases = 0
  const databaseOf = (args) => new URL(args[args.indexOf('--database') + 1])
  return {
    name: 'PostgreSQL',
    async args() {
      if (url) return ['--database', url]
      server ??= await startPostgres()
      return ['--database', await server.createDatabase(`bench_${++databases}`)]
    },
    async connections(args) {
      const db = databaseOf(args)
      const { stdout } = await promisify(execFile)('psql', ['-h', db.hostname, '-p', db.port || '5432', '-U', db.username || process.env.USER,
        '-d', db.pathname.slice(1), '-Atc', 'SELECT count(*) - 1 FROM pg_stat_activity WHERE datname = current_database()'],
      { env: { ...process.env, PGPASSWORD: decodeURIComponent(db.password) || process.env.PGPASSWORD || '' } })
      return Number(stdout.trim())
    },
    stop() {
      server?.stop()
    },
  }
}

// GET /api/notes alone, then while 2 more connections (one per hashing thread) sign in without pause.
// A sign-in may take long on a busy machine; only a failed one counts as an error.
async function sideBySideSignIns(baseUrl, token, tag) {
  const side = Math.max(5, Math.round(duration / 2))
  const loginScript = path.join(scratch, 'login.lua')
  writeFileSync(loginScript, [
    'wrk.method = "POST"',
    'wrk.headers["Content-Type"] = "application/json"',
    `wrk.body = '${JSON.stringify({ email: `writer${tag}@bench.example`, password })}'`,
    '',
  ].join('\n'))
  console.log(`  side by side, ${side} s each: GET /api/notes alone, then while others sign in`)
  const alone = await load(`${baseUrl}/api/notes`, token, side)
  const [during, logins] = await Promise.all([
    load(`${baseUrl}/api/notes`, token, side),
    wrk(['-t1', '-c2', `-d${side}s`, '--timeout', '30s', '--latency', '-s', loginScript, `${baseUrl}/api/auth/login`]),
  ])
  count(alone, during, logins)
  console.log(line('  GET /api/notes alone', alone))
  console.log(line('  GET /api/notes during sign-ins', during))
  console.log(line('  POST /api/auth/login (2 connections)', logins))
  console.log(`  ratio during/alone: p99 ${fmt(during.p99Ms / alone.p99Ms, 2)}x, throughput ${fmt(during.rps / alone.rps, 2)}x`)
}
