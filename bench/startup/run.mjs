#!/usr/bin/env node
// Start-up benchmark: what a person sees. From process start to the first
// painted content on the display and to the content settling (read from the
// display's pixels by bench_paint_watch), the product binary beside a bare
// WebKitGTK window loading the same built front end, measured the same way,
// in alternating runs with fresh and warm profiles. The rendering paths are
// measured: the host's own choice, the host forced onto the DMA-BUF path and
// onto the path without accelerated compositing, and the bare window on each.
// After the page settles: the proportional memory (PSS) and CPU time of the
// whole process tree (host plus WebKit processes) and of each kind of
// process, and the CPU the tree had used when the first content showed.
// The host's CPU is also split by thread (the Bible copy and the background
// set-up have names of their own), to show what runs beside the first screen.
// With ORLAVEX_BENCH_BASELINE=<another orlavex binary> (say, the build of the
// previous version) that binary is measured in the same alternating runs.
// Run under a display of 1280x800 (run.sh does).
// Usage: node bench/startup/run.mjs <build-dir> [runs]
//        node bench/startup/run.mjs <build-dir> --idle-minutes <n>   (long run on the dashboard, not for CI;
//          needs the test host and the companion server built)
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

// Memory no other process maps at the moment. Library pages count here once
// the last other program using them exits, so it can still jump with no change
// in the app; anonymous memory below does not.
function privateKiB(pids) {
  let total = 0
  for (const pid of pids) {
    const rollup = readOr(`/proc/${pid}/smaps_rollup`, '')
    for (const kind of ['Private_Clean', 'Private_Dirty'])
      total += Number(rollup.match(new RegExp(`^${kind}:\\s+(\\d+)`, 'm'))?.[1] ?? 0)
  }
  return total
}

// Heap, stacks and other memory backed by no file: what the app itself
// allocated, whatever else runs on the machine, so growth shows here first.
function anonymousKiB(pids) {
  let total = 0
  for (const pid of pids) total += Number(readOr(`/proc/${pid}/smaps_rollup`, '').match(/^Anonymous:\s+(\d+)/m)?.[1] ?? 0)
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

// What each kind of process holds: the app's own process, WebKit's web and
// network processes, and anything else they started (an accessibility bus).
function roleOf(pid, rootPid) {
  if (pid === rootPid) return 'host'
  const cmdline = readOr(`/proc/${pid}/cmdline`, '')
  if (cmdline.includes('WebKitWebProcess')) return 'web'
  if (cmdline.includes('WebKitNetworkProcess')) return 'network'
  return 'other'
}

// CPU seconds of one process by thread name. A thread that has already ended
// is missing here; the process total still holds its time.
function cpuByThread(pid) {
  const totals = {}
  let entries = []
  try { entries = readdirSync(`/proc/${pid}/task`) } catch { return totals }
  for (const tid of entries) {
    const stat = readOr(`/proc/${pid}/task/${tid}/stat`, '')
    if (!stat) continue
    const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'))
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ')
    const seconds = (Number(fields[11]) + Number(fields[12])) / clockTicks
    const key = tid === String(pid) ? 'main' : name
    totals[key] = (totals[key] ?? 0) + seconds
  }
  return totals
}

function byRole(pids, measureOne) {
  const totals = { host: 0, web: 0, network: 0, other: 0 }
  for (const pid of pids) totals[roleOf(pid, pids[0])] += measureOne([pid])
  return totals
}

// The rendering path the web process really runs on, from its environment.
function webProcessPath(pids) {
  for (const pid of pids) {
    if (!readOr(`/proc/${pid}/cmdline`, '').includes('WebKitWebProcess')) continue
    const environ = readOr(`/proc/${pid}/environ`, '').split('\0')
    const value = (name) => environ.find((line) => line.startsWith(`${name}=`))?.split('=')[1]
    const set = (name) => value(name) !== undefined && value(name) !== '0'
    if (set('WEBKIT_DISABLE_COMPOSITING_MODE')) return 'software, compositing off'
    return set('WEBKIT_DISABLE_DMABUF_RENDERER') ? 'software' : 'dma-buf'
  }
  return 'unknown'
}

function startWatcher(onContent) {
  const watcher = spawn(watchBinary, ['1500', '60000'], { stdio: ['ignore', 'pipe', 'inherit'] })
  const marks = {}
  let out = ''
  const done = new Promise((resolve) => {
    watcher.stdout.on('data', (chunk) => {
      out += chunk
      for (const [, kind, ms] of out.matchAll(/(content|settled|timeout) ([\d.]+)/g)) {
        if (kind === 'content' && marks.content === undefined) onContent()
        marks[kind] = Number(ms)
      }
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
  // CPU spent by the whole tree until the first content shows: on a loaded
  // machine this varies far less than the wall-clock time does.
  let child
  let cpuAtContent = NaN
  const marksPromise = startWatcher(() => { if (child) cpuAtContent = cpuSeconds(descendants(child.pid)) })
  await sleep(150)  // the watcher has its first (empty) frame
  const env = { ...process.env, XDG_DATA_HOME: profile, XDG_CACHE_HOME: path.join(profile, 'cache'), ...config.env }
  for (const [key, value] of Object.entries(config.env)) if (value === undefined) delete env[key]
  const start = nowMs()
  child = spawn(config.binary, config.args, { env, stdio: 'ignore' })
  const marks = await marksPromise
  const pids = descendants(child.pid)
  const result = {
    content: marks.content !== undefined ? marks.content - start : NaN,
    settled: marks.settled !== undefined ? marks.settled - start : NaN,
    pssKiB: pssKiB(pids),
    cpu: cpuSeconds(pids),
    cpuAtContent,
    pssByRole: byRole(pids, pssKiB),
    privateByRole: byRole(pids, privateKiB),
    cpuByRole: byRole(pids, cpuSeconds),
    hostThreads: cpuByThread(child.pid),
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
  // The other software path: no accelerated compositing at all.
  { name: 'host, compositing off', binary: productBinary, args: [], env: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } },
  { name: 'bare, compositing off', binary: bareBinary, args: [dist], env: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } },
]
if (process.env.ORLAVEX_BENCH_BASELINE)
  configs.push({ name: 'baseline host, own choice', binary: path.resolve(process.env.ORLAVEX_BENCH_BASELINE), args: [], env: noUserChoice })

const median = (xs) => {
  const sorted = xs.filter((x) => !Number.isNaN(x)).sort((a, b) => a - b)
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN
}

// The long idle run: the test build of the host (the product plus its test
// probe) signs a new account up against a companion server of its own and
// then sits on the dashboard, as a church computer left on all day does.
// The host's process tree is sampled every minute.
async function idleRun() {
  const testHost = path.join(buildDir, 'src/orlavex-test-host')
  process.env.ORLAVEX_BUILD_DIR = buildDir  // where startServer finds the server
  const { startServer } = await import(path.join(root, 'web/e2e/support/server.mjs'))
  const { startHost, makeDataHome, removeDataHome } = await import(path.join(root, 'tests/e2e/support/native-host.mjs'))
  const { PAGE_HELPERS } = await import(path.join(root, 'tests/e2e/support/page.mjs'))
  const server = await startServer({ adminEmail: 'idle@example.org', allowedOrigins: ['orlavex://localhost'] })
  const dataHome = makeDataHome()
  const host = await startHost({ dataHome, apiBaseUrl: server.baseUrl, binary: testHost })
  const onDashboard = await host.eval(`${PAGE_HELPERS}
    await waitFor(() => heading() === 'Welcome back to Orlavex', 'the sign-in screen')
    location.hash = '#/register'
    await waitFor(() => heading() === 'Create your account', 'the registration screen')
    fill('#register-name', 'Idle Bench')
    fill('#register-email', 'idle@example.org')
    fill('#register-password', 'Passw0rd!idle')
    submit()
    await waitFor(() => document.querySelector('[data-testid="signed-in-name"]'), 'the signed-in page')
    return location.hash`)
  console.log(`signed in; on ${onDashboard} (the dashboard)`)
  const samples = []
  const privates = []
  const anonymous = []
  for (let minute = 0; minute <= idleMinutes; minute++) {
    if (minute > 0) await sleep(60000)
    const pids = descendants(host.child.pid)
    samples.push(pssKiB(pids) / 1024)
    privates.push(privateKiB(pids) / 1024)
    anonymous.push(anonymousKiB(pids) / 1024)
    console.log(`minute ${minute}: PSS ${samples.at(-1).toFixed(1)} MiB, private ${privates.at(-1).toFixed(1)} MiB, ` +
      `anonymous ${anonymous.at(-1).toFixed(1)} MiB, ` +
      `CPU so far ${cpuSeconds(pids).toFixed(2)} s`)
  }
  await host.stop()
  await server.stop()
  removeDataHome(dataHome)
  const settledFrom = samples[Math.min(1, samples.length - 1)]
  console.log(`idle ${idleMinutes} min on the dashboard: PSS ${settledFrom.toFixed(1)} → ${samples.at(-1).toFixed(1)} MiB ` +
    `(growth ${(samples.at(-1) - settledFrom).toFixed(1)} MiB; aim: none); private memory ` +
    `${privates[Math.min(1, privates.length - 1)].toFixed(1)} → ${privates.at(-1).toFixed(1)} MiB; anonymous memory ` +
    `${anonymous[Math.min(1, anonymous.length - 1)].toFixed(1)} → ${anonymous.at(-1).toFixed(1)} MiB`)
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
    // A warm start has no first-run Bible copy running beside the page.
    warmPss: median(r.warm.map((x) => x.pssKiB)) / 1024,
    cpu: median(r.fresh.map((x) => x.cpu)), cpuAtContent: median(r.fresh.map((x) => x.cpuAtContent)),
    path: r.fresh[0]?.path,
  }
  const roleMedians = (key, scale) => Object.keys(r.fresh[0][key])
    .map((role) => `${role} ${(median(r.fresh.map((x) => x[key][role])) / scale).toFixed(scale === 1 ? 2 : 0)}`).join(', ')
  summary[config.name] = s
  console.log(`  ${config.name.padEnd(26)} first content fresh ${fmt(s.freshContent)}, warm ${fmt(s.warmContent)}; ` +
    `settled ${fmt(s.freshSettled)}; PSS ${s.pss.toFixed(0)} MiB (warm ${s.warmPss.toFixed(0)}); CPU ${s.cpu.toFixed(2)} s ` +
    `(${s.cpuAtContent.toFixed(2)} s by first content); web process on ${s.path}`)
  console.log(`  ${''.padEnd(26)} PSS MiB by process: ${roleMedians('pssByRole', 1024)}; CPU s: ${roleMedians('cpuByRole', 1)}`)
  // Unlike PSS, private memory does not move with what other programs on a
  // shared machine happen to map: it shows a few MiB of difference reliably.
  console.log(`  ${''.padEnd(26)} private MiB by process: ${roleMedians('privateByRole', 1024)}`)
  if (config.binary !== bareBinary) {
    const names = [...new Set(r.fresh.flatMap((x) => Object.keys(x.hostThreads)))]
    const perName = names.map((name) => [name, median(r.fresh.map((x) => x.hostThreads[name] ?? 0))])
      .filter(([, seconds]) => seconds >= 0.01).sort((a, b) => b[1] - a[1])
    console.log(`  ${''.padEnd(26)} host CPU s by thread: ${perName.map(([n, v]) => `${n} ${v.toFixed(2)}`).join(', ')}`)
  }
}
const host = summary['host, its own choice']
const bare = summary[{ software: 'bare, software path', 'software, compositing off': 'bare, compositing off' }[host.path] ??
  'bare, default (DMA-BUF)']
const bareDefault = summary['bare, default (DMA-BUF)']
console.log(`host chose the ${host.path} path`)
console.log(`first content, fresh: ${fmt(host.freshContent)} (aim ≤ 1.00 s); ` +
  `host / bare on the same path ${(host.freshContent / bare.freshContent).toFixed(2)} (aim ≤ 1.1); ` +
  `host / bare default ${(host.freshContent / bareDefault.freshContent).toFixed(2)}`)
console.log(`PSS after settling: ${host.pss.toFixed(0)} MiB (aim ≤ 220); host / bare on the same path ` +
  `${(host.pss / bare.pss).toFixed(2)} (aim ≤ 1.1); warm profile ${host.warmPss.toFixed(0)} MiB, ` +
  `host / bare ${(host.warmPss / bare.warmPss).toFixed(2)}`)
