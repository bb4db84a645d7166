#!/usr/bin/env node
// Presenter benchmark: how long a slide change takes from the operator's
// side to the presenter window having painted it, in frames of 16.7 ms, on
// the host's one monotonic clock (both pages post marks to the host, which
// stamps them on arrival). The state travels as the control window sends it:
// the whole slide list every time. Measured side by side in one host:
//   native   the host's event route: main page emits, the host hands the text
//            on, the presenter page receives it
//   bare     the same payload posted between the same two pages over a
//            BroadcastChannel, with no host code in between (the baseline)
// for a 40-verse chapter and an 80-slide deck whose every slide has a 2 MB
// image data: URL background. Then the resident memory of the host and of its
// web processes after the first 10 changes and after many more.
// Run under a display (see run.sh).
// Usage: node bench/presenter/run.mjs <orlavex-test-host> [changes-for-memory] [deck-changes]
import { readFileSync, readdirSync, rmSync } from 'node:fs'
import { deflateSync } from 'node:zlib'
import { makeDataHome, startHost } from '../../tests/e2e/support/native-host.mjs'

process.env.ORLAVEX_HOST_BINARY = process.argv[2] ?? process.env.ORLAVEX_HOST_BINARY
const memoryChanges = Number(process.argv[3] ?? 1000)
const deckChanges = Number(process.argv[4] ?? 25)
const FRAME_MS = 1000 / 60

// A real PNG of random pixels, so the presenter page decodes an image of
// the stated size on every change (different seed per slide).
function pngDataUrl(bytes, seed) {
  const side = Math.ceil(Math.sqrt(bytes / 3.9))
  const raw = Buffer.alloc((side * 3 + 1) * side)
  let x = seed * 2654435761 >>> 0
  for (let i = 0; i < raw.length; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; raw[i] = x & 255 }
  for (let row = 0; row < side; row++) raw[row * (side * 3 + 1)] = 0
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length)
    out.writeUInt32BE(data.length, 0)
    out.write(type, 4, 'latin1')
    data.copy(out, 8)
    out.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, 'latin1'), data])), 8 + data.length)
    return out
  }
  const header = Buffer.alloc(13)
  header.writeUInt32BE(side, 0); header.writeUInt32BE(side, 4); header[8] = 8; header[9] = 2
  const png = Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 0 })), chunk('IEND', Buffer.alloc(0))])
  return 'data:image/png;base64,' + png.toString('base64')
}
const CRC = Array.from({ length: 256 }, (_, n) => { let c = n; for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1; return c >>> 0 })
function crc32(buf) { let c = 0xffffffff; for (const b of buf) c = CRC[(c ^ b) & 255] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0 }

const chapter = Array.from({ length: 40 }, (_, i) => ({
  source: 'scripture', verseRef: `John.3.${i + 1}`, book: 'John', chapter: 3, verse: i + 1,
  text: `Verse ${i + 1}: For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish, but have everlasting life.`,
}))
console.error('making the 80-slide deck (2 MB image per slide)...')
const deck = Array.from({ length: 80 }, (_, i) => ({
  source: 'notation', verseRef: `notation-${i}`, title: `Slide ${i + 1}`, text: `Point ${i + 1}`,
  background: { type: 'image', value: pngDataUrl(1.5 * (1 << 20), i + 1) }, elements: [],
}))

const dataHome = makeDataHome()
const host = await startHost({ dataHome, env: { ORLAVEX_TEST_MARKS: '1' } })
const marks = new Map()
let lineBuffer = ''
host.child.stdout.on('data', (chunk) => {
  lineBuffer += chunk
  let nl
  while ((nl = lineBuffer.indexOf('\n')) >= 0) {
    const line = lineBuffer.slice(0, nl)
    lineBuffer = lineBuffer.slice(nl + 1)
    const m = /^mark (\S+) (\S+) (\S+) ([\d.]+)$/.exec(line)
    if (m) marks.set(`${m[2]} ${m[3]}`, Number(m[4]))
  }
})

// Resident memory in MB: the host and the WebKit processes it started.
function rss() {
  const kb = (pid) => {
    try { return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) } catch { return 0 }
  }
  const children = (pid) => readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
    try { return readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ')[2] === String(pid) } catch { return false }
  })
  const web = children(host.child.pid).reduce((sum, p) => sum + kb(p), 0)
  return { host: kb(host.child.pid) / 1024, web: web / 1024 }
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))]
  return { median: at(0.5) / FRAME_MS, p95: at(0.95) / FRAME_MS }
}

try {
  await host.eval(`return window.__ORLAVEX_INTERNALS__.invoke('open_presenter_window', { url: '/#/presenter-display', monitorIndex: 0 })`)
  await host.waitFor(`return document.readyState === 'complete' && !!window.__ORLAVEX_INTERNALS__`, { window: 'presenter' })
  // The presenter page: show the current slide (text and background), then
  // mark once the frame holding it has been painted, and tell the sender.
  await host.eval(`
    const mark = (text) => window.webkit.messageHandlers.orlavexMark.postMessage(text)
    document.body.innerHTML = '<div id="bench-slide" style="position:fixed;inset:0;background-size:cover;color:#fff;font:64px serif;display:grid;place-items:center"></div>'
    const box = document.getElementById('bench-slide')
    const ack = new BroadcastChannel('bench-ack')
    const show = (route, state) => {
      const slide = state.slides[state.currentIndex]
      box.textContent = slide.text
      box.style.backgroundImage = slide.background ? 'url("' + slide.background.value + '")' : 'none'
      requestAnimationFrame(() => {
        const after = new MessageChannel()
        after.port1.onmessage = () => { mark('painted ' + route + '-' + state.seq); ack.postMessage(state.seq) }
        after.port2.postMessage(0)
      })
    }
    window.__ORLAVEX_INTERNALS__.listen('orlavex:presenter-display-state', (state) => show('native', state))
    new BroadcastChannel('bench-state').onmessage = (event) => show('bare', event.data)`, 'presenter')

  // The control page: one change at a time, each waiting for the paint.
  const run = async (name, slides, route, changes) => {
    const result = await host.eval(`
      const slides = ${JSON.stringify(slides)}
      const mark = (text) => window.webkit.messageHandlers.orlavexMark.postMessage(text)
      const out = new BroadcastChannel('bench-state')
      const ack = new BroadcastChannel('bench-ack')
      let waiting = null
      ack.onmessage = (event) => waiting && waiting(event.data)
      for (let seq = 0; seq < ${changes}; seq++) {
        const painted = new Promise((resolve) => { waiting = resolve })
        const tag = ${JSON.stringify(name)} + '-' + seq
        mark('sent ${route}-' + tag)
        const state = { type: 'state', slides, currentIndex: seq % slides.length, isBlanked: false, planId: null, seq: tag }
        if (${JSON.stringify(route)} === 'native') window.__ORLAVEX_INTERNALS__.emit('orlavex:presenter-display-state', state, 'presenter')
        else out.postMessage(state)
        await painted
      }
      out.close(); ack.close()
      return true`, 'main', { timeoutMs: 3600000 })
    await new Promise((r) => setTimeout(r, 200))
    const latencies = []
    for (let seq = 0; seq < changes; seq++) {
      const key = `${route}-${name}-${seq}`
      const sent = marks.get(`sent ${key}`), painted = marks.get(`painted ${key}`)
      if (sent !== undefined && painted !== undefined) latencies.push(painted - sent)
      marks.delete(`sent ${key}`); marks.delete(`painted ${key}`)
    }
    return result && stats(latencies.slice(Math.min(3, latencies.length - 1)))  // first changes warm up
  }

  const row = (label, s) => `${label.padEnd(34)} median ${s.median.toFixed(2).padStart(7)}  p95 ${s.p95.toFixed(2).padStart(7)}`
  console.log(`slide change, operator to painted, in frames of ${FRAME_MS.toFixed(1)} ms (lower is better)`)
  for (const [name, slides, changes] of [['chapter', chapter, 200], ['deck', deck, deckChanges]]) {
    const bare = await run(name, slides, 'bare', changes)
    const native = await run(name, slides, 'native', changes)
    const bytes = JSON.stringify({ type: 'state', slides }).length
    console.log(`${name}: ${slides.length} slides, ${(bytes / (1 << 20)).toFixed(2)} MB per state, ${changes} changes`)
    console.log('  ' + row('bare pages (BroadcastChannel)', bare))
    console.log('  ' + row('native event route', native))
    console.log(`  ratio native/bare: median ${(native.median / bare.median).toFixed(2)}, p95 ${(native.p95 / bare.p95).toFixed(2)}`)
  }

  await run('warm', chapter, 'native', 10)
  const first = rss()
  await run('long', chapter, 'native', memoryChanges)
  const later = rss()
  console.log(`resident memory (MB) after 10 chapter changes vs after ${memoryChanges} more, native route:`)
  console.log(`  host         ${first.host.toFixed(1).padStart(8)} -> ${later.host.toFixed(1).padStart(8)}  (x${(later.host / first.host).toFixed(3)})`)
  console.log(`  web process  ${first.web.toFixed(1).padStart(8)} -> ${later.web.toFixed(1).padStart(8)}  (x${(later.web / first.web).toFixed(3)})`)
} finally {
  await host.stop()
  rmSync(dataHome, { recursive: true, force: true })
}
