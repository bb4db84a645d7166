#!/usr/bin/env node
// Start-up benchmark: what a person sees. From process start to the first
// painted content on the display and to the content settling (read from the
// display's pixels by bench_paint_watch), the product binary beside a bare
// WebKitGTK window loading the same built front end, measured the same way,
// in alternating runs with fresh and warm profiles. Both rendering paths are
// measured: the host's own choice, the host forced onto the DMA-BUF path, and
// the bare window on each. After the page settles: the proportional memory
// (PSS) and CPU time of the whole process tree (host plus WebKit processes).
// Run under a display of 1280x800 (run.sh does).
// Usage: node bench/startup/run.mjs <build-dir> [runs]
//        node bench/startup/run.mjs <build-dir> --idle-minutes <n>   (long run, not for CI)
import { spawn } from 'node:child_process'
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'

const buildDir = path.resolve(process.argv[2] ?? 'build')
const idleIndex = process.argv.indexOf('--idle-minutes')
const idleMinutes = idleIndex > 0 ? Number(process.argv[idleIndex + 1]) : 0
const runs = idleIndex > 0 ? 0 : Number(process.argv[3] ?? 5)
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..')
const productBinary = path.join(buildDir, 'src/orlavex')
const bareBinary = path.join(buildDir, 'bench/bench_bare_webview')
const watchBinary = path.join(buildDir, 'bench/bench_paint_watch')
const dist = path.join(root, 'web/dist')
const clockTicks = 100  // USER_HZ on Linux

const nowMs = () => Number(process.hrtime.bigint()) / 1e6  // CLOCK_MONOTONIC, as the watcher reports
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

function descendants(pid) {
  const children = new Map()
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      if (!children.has(ppid)) children.set(ppid, [])
      children.get(ppid).push(Number(entry))
    } catch { /* gone */ }
  }
  const all = [pid]
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []))
  return all
}

const readOr = (file, fallback) => { try { return readFileSync(file, 'utf8') } catch { return fallback } }

function pssKiB(pids) {
  let total = 0
  for (const pid of pids) total += Number(readOr(`/proc/${pid}/smaps_rollup`, '').match(/^Pss:\s+(\d+)/m)?.[1] ?? 0)
  return total
}

function cpuSeconds(pids) {
  let ticks = 0
  for (const pid of pids) {
    const stat = readOr(`/proc/${pid}/stat`, '')
    if (!stat) continue
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    ticks += Number(fields[11]) + Number(fields[12])  // utime + stime
  }
  return ticks / clockTicks
}

// The rendering path the web process really runs on, from its environment.
function webProcessPath(pids) {
  for (const pid of pids) {
    if (!readOr(`/proc/${pid}/cmdline`, '').includes('WebKitWebProcess')) continue
    const environ = readOr(`/proc/${pid}/environ`, '').split('\0')
    const value = environ.find((line) => line.startsWith('WEBKIT_DISABLE_DMABUF_RENDERER='))?.split('=')[1]
    return value && value !== '0' ? 'software' : 'dma-buf'
  }
  return 'unknown'
}

function startWatcher() {
  const watcher = spawn(watchBinary, ['1500', '60000'], { stdio: ['ignore', 'pipe', 'inherit'] })
  const marks = {}
  let out = ''
  const done = new Promise((resolve) => {
    watcher.stdout.on('data', (chunk) => {
      out += chunk
      for (const [, kind, ms] of out.matchAll(/(content|settled|timeout) ([\d.]+)/g)) marks[kind] = Number(ms)
    })
    watcher.on('exit', () => resolve(marks))
  })
  return done
}

async function stop(child) {
  const pids = descendants(child.pid)
  child.kill('SIGTERM')
  for (let i = 0; i < 100 && pids.some((pid) => readOr(`/proc/${pid}/stat`, '')); i++) await sleep(50)
  for (const pid of pids) { try { process.kill(pid, 'SIGKILL') } catch { /* gone */ } }
}

async function measure(config, profile) {
  const marksPromise = startWatcher()
  await sleep(150)  // the watcher has its first (empty) frame
  const env = { ...process.env, XDG_DATA_HOME: profile, XDG_CACHE_HOME: path.join(profile, 'cache'), ...config.env }
  for (const [key, value] of Object.entries(config.env)) if (value === undefined) delete env[key]
  const start = nowMs()
  const child = spawn(config.binary, config.args, { env, stdio: 'ignore' })
  const marks = await marksPromise
  const pids = descendants(child.pid)
  const result = {
    content: marks.content !== undefined ? marks.content - start : NaN,
    settled: marks.settled !== undefined ? marks.settled - start : NaN,
    pssKiB: pssKiB(pids),
    cpu: cpuSeconds(pids),
    path: webProcessPath(pids),
  }
  await stop(child)
  return result
}

const noUserChoice = { WEBKIT_DISABLE_DMABUF_RENDERER: undefined, WEBKIT_DISABLE_COMPOSITING_MODE: undefined }
const configs = [
  { name: 'host, its own choice', binary: productBinary, args: [], env: noUserChoice },
  { name: 'host, DMA-BUF forced', binary: productBinary, args: [], env: { WEBKIT_DISABLE_DMABUF_RENDERER: '0' } },
  { name: 'bare, default (DMA-BUF)', binary: bareBinary, args: [dist], env: noUserChoice },
  { name: 'bare, software path', binary: bareBinary, args: [dist], env: { WEBKIT_DISABLE_DMABUF_RENDERER: '1' } },
]

const median = (xs) => {
  const sorted = xs.filter((x) => !Number.isNaN(x)).sort((a, b) => a - b)
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN
}

async function idleRun() {
  const profile = mkdtempSync(path.join(os.tmpdir(), 'orlavex-bench-'))
  const child = spawn(productBinary, [], { env: { ...process.env, XDG_DATA_HOME: profile }, stdio: 'ignore' })
  const samples = []
  for (let minute = 0; minute <= idleMinutes; minute++) {
    if (minute > 0) await sleep(60000)
    samples.push(pssKiB(descendants(child.pid)) / 1024)
    console.log(`minute ${minute}: PSS ${samples.at(-1).toFixed(1)} MiB`)
  }
  await stop(child)
  rmSync(profile, { recursive: true, force: true })
  const settledFrom = samples[Math.min(1, samples.length - 1)]
  console.log(`idle ${idleMinutes} min: PSS ${settledFrom.toFixed(1)} → ${samples.at(-1).toFixed(1)} MiB ` +
    `(growth ${(samples.at(-1) - settledFrom).toFixed(1)} MiB; aim: none)`)
}

if (idleMinutes > 0) {
  await idleRun()
  process.exit(0)
}

const results = new Map(configs.map((c) => [c.name, { fresh: [], warm: [] }]))
for (let i = 0; i < runs; i++) {
  for (const config of configs) {
    const profile = mkdtempSync(path.join(os.tmpdir(), 'orlavex-bench-'))
    results.get(config.name).fresh.push(await measure(config, profile))
    results.get(config.name).warm.push(await measure(config, profile))
    rmSync(profile, { recursive: true, force: true })
  }
}

const fmt = (ms) => (Number.isNaN(ms) ? 'n/a' : `${(ms / 1000).toFixed(2)} s`)
console.log(`start-up as seen on the display, median of ${runs} alternating runs (${os.loadavg()[0].toFixed(1)} load)`)
const summary = {}
for (const config of configs) {
  const r = results.get(config.name)
  const s = {
    freshContent: median(r.fresh.map((x) => x.content)), warmContent: median(r.warm.map((x) => x.content)),
    freshSettled: median(r.fresh.map((x) => x.settled)), pss: median(r.fresh.map((x) => x.pssKiB)) / 1024,
    cpu: median(r.fresh.map((x) => x.cpu)), path: r.fresh[0]?.path,
  }
  summary[config.name] = s
  console.log(`  ${config.name.padEnd(26)} first content fresh ${fmt(s.freshContent)}, warm ${fmt(s.warmContent)}; ` +
    `settled ${fmt(s.freshSettled)}; PSS ${s.pss.toFixed(0)} MiB; CPU ${s.cpu.toFixed(2)} s; web process on ${s.path}`)
}
const host = summary['host, its own choice']
const bare = summary[host.path === 'software' ? 'bare, software path' : 'bare, default (DMA-BUF)']
const bareDefault = summary['bare, default (DMA-BUF)']
console.log(`host chose the ${host.path} path`)
console.log(`first content, fresh: ${fmt(host.freshContent)} (aim ≤ 1.00 s); ` +
  `host / bare on the same path ${(host.freshContent / bare.freshContent).toFixed(2)} (aim ≤ 1.1); ` +
  `host / bare default ${(host.freshContent / bareDefault.freshContent).toFixed(2)}`)
console.log(`PSS after settling: ${host.pss.toFixed(0)} MiB (aim ≤ 220); host / bare on the same path ` +
  `${(host.pss / bare.pss).toFixed(2)} (aim ≤ 1.1)`)
