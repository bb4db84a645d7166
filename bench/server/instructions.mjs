#!/usr/bin/env node
// Instructions per authenticated GET /api/notes (50 notes), counted by
// callgrind rather than timed, so the figure holds on a busy machine: starts
// the built server under valgrind, seeds one reader with 50 notes, zeroes the
// counters, sends N requests one after the other on one keep-alive
// connection, and divides the server's instruction count by N. Beside it the
// bare Beast server answering the same bytes from memory, counted the same way.
//
// Usage: node bench/server/instructions.mjs [--requests N] [--keep FOLDER]
// (--keep leaves the callgrind.out files there for callgrind_annotate).
// Needs valgrind (callgrind_control); build orlavex-server and bench_bare_json_server first (run.sh does).
import { execFileSync, spawn } from 'node:child_process'
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { Agent, request } from 'node:http'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { parseArgs } from 'node:util'
import { api } from './fanout.mjs'

const { values: options } = parseArgs({
  options: { requests: { type: 'string', default: '300' }, keep: { type: 'string', default: '' } },
})
const requests = Number(options.requests)
const buildDir = process.env.ORLAVEX_BUILD_DIR ?? path.resolve(path.dirname(new URL(import.meta.url).pathname), '../../build')
const scratch = mkdtempSync(path.join(tmpdir(), 'orlavex-instr-'))
const outDir = options.keep || scratch
const k = (n) => `${(n / 1000).toFixed(0)} k`

// Starts `args` under callgrind with collection on; resolves once `ready(line)` returns a base URL.
function underCallgrind(name, args, ready) {
  const out = path.join(outDir, `callgrind.out.${name}`)
  const child = spawn('valgrind', ['--tool=callgrind', `--callgrind-out-file=${out}`, ...args], { stdio: ['ignore', 'pipe', 'pipe'] })
  let stderr = ''
  child.stderr.on('data', (c) => { stderr += c })
  return new Promise((resolve, reject) => {
    let stdout = ''
    const timer = setTimeout(() => reject(new Error(`${name} did not start under valgrind: ${stderr}`)), 300000)
    child.stdout.on('data', (chunk) => {
      stdout += chunk
      const base = ready(stdout)
      if (base) { clearTimeout(timer); resolve({ child, base, out }) }
    })
    child.once('exit', (code) => reject(new Error(`${name} exited with ${code}: ${stderr}`)))
  })
}

// Sends n GETs in sequence over one kept-alive socket; returns the last body.
async function getMany(url, token, n) {
  const agent = new Agent({ keepAlive: true, maxSockets: 1 })
  let body = ''
  for (let i = 0; i < n; i++) {
    body = await new Promise((resolve, reject) => {
      const req = request(url, { agent, headers: { Authorization: `Bearer ${token}` } }, (res) => {
        let text = ''
        res.setEncoding('utf8')
        res.on('data', (c) => { text += c })
        res.on('end', () => (res.statusCode === 200 ? resolve(text) : reject(new Error(`status ${res.statusCode}: ${text}`))))
      })
      req.once('error', reject)
      req.end()
    })
  }
  agent.destroy()
  return body
}

// Zeroes the counters, runs `work`, dumps, and returns the instructions counted in between.
async function measured(run, work) {
  const pid = String(run.child.pid)
  execFileSync('callgrind_control', ['--zero', pid], { stdio: 'ignore' })
  const result = await work()
  execFileSync('callgrind_control', ['--dump=measured', pid], { stdio: 'ignore' })
  // The dump goes to <out>.<n> beside the final file.
  const dir = path.dirname(run.out)
  const dumps = readdirSync(dir).filter((f) => f.startsWith(path.basename(run.out) + '.')).sort()
  const text = readFileSync(path.join(dir, dumps[dumps.length - 1]), 'utf8')
  const totals = /^summary:\s+(\d+)/m.exec(text) ?? /^totals:\s+(\d+)/m.exec(text)
  if (!totals) throw new Error('no totals in the callgrind dump')
  return { instructions: Number(totals[1]), result }
}

async function stop(run) {
  const exited = new Promise((resolve) => run.child.once('exit', resolve))
  run.child.kill('SIGTERM')
  await exited
}

try {
  const dataDir = path.join(scratch, 'data')
  const server = await underCallgrind('server',
    [path.join(buildDir, 'server', 'orlavex-server'), '--listen', '127.0.0.1:0', '--data', dataDir, '--threads', '2'],
    (out) => /^listening on (http:\/\/\S+)$/m.exec(out)?.[1])
  let perGet, body
  try {
    const reader = await api(server.base, 'POST', '/api/auth/register', null,
      { email: 'reader@bench.example', password: 'Passw0rd!', displayName: 'reader' })
    for (let i = 1; i <= 50; i++) {
      await api(server.base, 'POST', '/api/notes', reader.accessToken, {
        verseRef: `JHN.3.${i}`, content: `Note ${i}: ${'a thought on the verse '.repeat(4)}`, tags: ['study', `week${i % 7}`], isShared: i % 2 === 0,
      })
    }
    const url = `${server.base}/api/notes`
    await getMany(url, reader.accessToken, 5)  // warm: connections opened, statements prepared once
    const m = await measured(server, () => getMany(url, reader.accessToken, requests))
    perGet = m.instructions / requests
    body = m.result
    console.log(`GET /api/notes (50 notes, ${body.length} bytes), ${requests} requests on one connection, instructions per request (callgrind):`)
    console.log(`  server      ${k(perGet).padStart(9)}`)
  } finally {
    await stop(server)
  }

  const bodyFile = path.join(scratch, 'notes.json')
  writeFileSync(bodyFile, body)
  const bare = await underCallgrind('bare', [path.join(buildDir, 'bench', 'bench_bare_json_server'), bodyFile, '2'],
    (out) => (/^(\d+)\s*$/m.exec(out) ? `http://127.0.0.1:${/^(\d+)/m.exec(out)[1]}` : null))
  let perBare
  try {
    await getMany(`${bare.base}/api/notes`, 'x', 5)
    perBare = (await measured(bare, () => getMany(`${bare.base}/api/notes`, 'x', requests))).instructions / requests
  } finally {
    await stop(bare)
  }
  console.log(`  bare Beast  ${k(perBare).padStart(9)}`)
  console.log(`  ratio server / bare: ${(perGet / perBare).toFixed(1)}x`)
} finally {
  rmSync(scratch, { recursive: true, force: true })  // the data; callgrind files stay in --keep
}
