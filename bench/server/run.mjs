#!/usr/bin/env node
// Server benchmark driver (run through run.sh, which builds the server first).
//
// 1. REST under load: wrk with 64 connections for 20 s on an authenticated
//    GET /api/notes and GET /api/community?feed=everyone: requests per second,
//    p99 latency, and every error (socket errors and non-2xx answers).
// 2. Side by side in this run: GET /api/notes alone and while other clients
//    sign in without pause; password checks run off the request strand, so
//    the ratio shows what sign-ins cost everyone else.
// 2b. The ceiling, side by side: a bare Beast server on the same two threads
//    answering the same /api/notes JSON from memory (bare_json_server.cpp),
//    and the server's share of it.
// 3. Hub fan-out: one presenter push reaching 200 connected plan members
//    (official SignalR client), median delivery time (see fanout.mjs).
//
// Usage: node bench/server/run.mjs [--duration SECONDS] [--clients N]
import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { loadavg, tmpdir } from 'node:os'
import path from 'node:path'
import { parseArgs } from 'node:util'
import { startServer } from '../../web/e2e/support/server.mjs'
import { api, hubFanOut } from './fanout.mjs'

const { values: options } = parseArgs({
  options: {
    duration: { type: 'string', default: '20' },
    clients: { type: 'string', default: '200' },
  },
})
const duration = Number(options.duration)
const hubClients = Number(options.clients)
const connections = 64
const password = 'Passw0rd!'

// One reader with 50 notes; 60 public posts from them and a second author.
async function seed(baseUrl) {
  const register = (name) => api(baseUrl, 'POST', '/api/auth/register', null,
    { email: `${name}@bench.example`, password, displayName: name })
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
  return { reader, writer }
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
const server = await startServer({ extraArgs: ['--threads', '2'] })
try {
  const { baseUrl } = server
  console.log(`server ${baseUrl}; load average ${loadavg().map((n) => n.toFixed(1)).join(' ')}; seeding...`)
  const { reader } = await seed(baseUrl)
  const token = reader.accessToken

  console.log(`\nREST, ${connections} connections, ${duration} s each (wrk, loopback)`)
  const notes = await load(`${baseUrl}/api/notes`, token, duration)
  console.log(line('GET /api/notes (50 notes)', notes))
  const feed = await load(`${baseUrl}/api/community?feed=everyone`, token, duration)
  console.log(line('GET /api/community?feed=everyone (30 posts)', feed))

  const notesBody = await (await fetch(`${baseUrl}/api/notes`, { headers: { Authorization: `Bearer ${token}` } })).text()
  const bodyFile = path.join(scratch, 'notes.json')
  writeFileSync(bodyFile, notesBody)
  const bare = await startBareServer(bodyFile)
  let ceiling
  try {
    ceiling = await load(`http://127.0.0.1:${bare.port}/api/notes`, token, duration)
  } finally {
    bare.child.kill()
  }
  console.log(line(`bare Beast, same ${notesBody.length} bytes from memory`, ceiling))
  console.log(`server/ceiling: throughput ${fmt(notes.rps / ceiling.rps, 2)}x, p99 ${fmt(notes.p99Ms / ceiling.p99Ms, 2)}x` +
    `   (target: >= 5000 req/s and p99 <= 20 ms: ${notes.rps >= 5000 && notes.p99Ms <= 20 ? 'met' : 'not met'})`)

  // Sign-ins without pause on 2 more connections (one per hashing thread), beside the same load alone.
  // A sign-in may take long on a busy machine; only a failed one counts as an error.
  const side = Math.max(5, Math.round(duration / 2))
  const loginScript = path.join(scratch, 'login.lua')
  writeFileSync(loginScript, [
    'wrk.method = "POST"',
    'wrk.headers["Content-Type"] = "application/json"',
    `wrk.body = '${JSON.stringify({ email: 'writer@bench.example', password })}'`,
    '',
  ].join('\n'))
  console.log(`\nSide by side, ${side} s each: GET /api/notes alone, then while others sign in`)
  const alone = await load(`${baseUrl}/api/notes`, token, side)
  const [during, logins] = await Promise.all([
    load(`${baseUrl}/api/notes`, token, side),
    wrk(['-t1', '-c2', `-d${side}s`, '--timeout', '30s', '--latency', '-s', loginScript, `${baseUrl}/api/auth/login`]),
  ])
  console.log(line('GET /api/notes alone', alone))
  console.log(line('GET /api/notes during sign-ins', during))
  console.log(line('POST /api/auth/login (2 connections)', logins))
  console.log(`ratio during/alone: p99 ${fmt(during.p99Ms / alone.p99Ms, 2)}x, throughput ${fmt(during.rps / alone.rps, 2)}x`)

  console.log(`\nHub fan-out: one push to ${hubClients} connected plan members`)
  const hub = await hubFanOut(baseUrl, { clients: hubClients, pushes: 20 })
  console.log(`clients connected and joined: ${hub.clients}; pushes: ${hub.pushes}; deliveries ${hub.delivered}/${hub.expected}`)
  console.log(`delivery time per client: median ${fmt(hub.medianMs, 2)} ms, p99 ${fmt(hub.p99Ms, 2)} ms`)
  console.log(`time until all ${hubClients} had it: median ${fmt(hub.medianAllMs, 2)} ms, worst ${fmt(hub.worstAllMs, 2)} ms`)

  const errors = notes.errors + feed.errors + ceiling.errors + alone.errors + during.errors + logins.errors + (hub.expected - hub.delivered)
  console.log(errors === 0 ? '\nno errors' : `\n${errors} errors`)
  process.exitCode = errors === 0 ? 0 : 1
} finally {
  await server.stop()
  rmSync(scratch, { recursive: true, force: true })
}
