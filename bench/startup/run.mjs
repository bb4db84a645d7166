#!/usr/bin/env node
// Start-up benchmark: time from process start to the front end's first page
// load, the host against a bare WebKitGTK window loading the same page, in
// alternating runs; then the host binary's size and the resident memory of
// the host plus its web processes after load. Run under a display (xvfb-run).
// Usage: node bench/startup/run.mjs <build-dir> [runs]
import { spawn } from 'node:child_process'
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'

const buildDir = path.resolve(process.argv[2] ?? 'build')
const runs = Number(process.argv[3] ?? 9)
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..')
const hostBinary = path.join(buildDir, 'src/orlavex-test-host')
const productBinary = path.join(buildDir, 'src/orlavex')
const bareBinary = path.join(buildDir, 'bench/bench_bare_webview')
const dist = path.join(root, 'web/dist')

const nowMs = () => Number(process.hrtime.bigint()) / 1e6  // CLOCK_MONOTONIC, as the programs report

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

function rssKiB(pids) {
  let total = 0
  for (const pid of pids) {
    try {
      const match = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)
      if (match) total += Number(match[1])
    } catch { /* gone */ }
  }
  return total
}

function launch(binary, args, env) {
  return new Promise((resolve, reject) => {
    const start = nowMs()
    const child = spawn(binary, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'ignore'] })
    let out = ''
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error(`${binary} did not load`)) }, 30000)
    child.stdout.on('data', async (chunk) => {
      out += chunk
      const match = out.match(/loaded ([\d.]+)/)
      if (!match) return
      clearTimeout(timer)
      await new Promise((r) => setTimeout(r, 1500))  // let the page settle before reading memory
      const memory = rssKiB(descendants(child.pid))
      child.kill('SIGTERM')
      resolve({ ms: Number(match[1]) - start, memoryKiB: memory })
    })
  })
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]

const host = [], bare = [], hostMemory = [], bareMemory = []
for (let i = 0; i < runs; i++) {
  const dataHome = mkdtempSync(path.join(os.tmpdir(), 'orlavex-bench-'))
  const h = await launch(hostBinary, [], { XDG_DATA_HOME: dataHome, ORLAVEX_TEST_REPORT_LOAD: '1' })
  const b = await launch(bareBinary, [dist], { XDG_DATA_HOME: dataHome })
  rmSync(dataHome, { recursive: true, force: true })
  host.push(h.ms); bare.push(b.ms); hostMemory.push(h.memoryKiB); bareMemory.push(b.memoryKiB)
}

const size = statSync(productBinary).size
console.log(`start-up to first page load, median of ${runs}: host ${median(host).toFixed(1)} ms, bare WebKitGTK window ${median(bare).toFixed(1)} ms`)
console.log(`ratio host / bare: ${(median(host) / median(bare)).toFixed(2)} (aim: at most 1.2)`)
console.log(`binary size: orlavex ${(size / 1048576).toFixed(2)} MiB`)
console.log(`resident memory after load (host + web processes): ${(median(hostMemory) / 1024).toFixed(1)} MiB; bare window: ${(median(bareMemory) / 1024).toFixed(1)} MiB`)
