#!/usr/bin/env node
// Presenter benchmark: how long a slide change takes from the operator's
// `next` on the presenter store in the main window to the presenter window's
// display view having painted the new slide, in frames of 16.7 ms, on the
// host's one monotonic clock (both pages post marks to the host, which stamps
// them on arrival). "Painted" is the first frame drawn with the new slide's
// own frame element in the page (not merely the root's data-current-ref, which
// changes before a display that waits for a fade draws anything). The legs of
// each change are printed too: main's store action and posts, the host passing
// the native event on, and the display's receipt, store apply and element
// update, which it times on its own clock back from its paint. Measured side
// by side in one host:
//   app    the real app: store.next() in main, whatever routes the store
//          sends the state on, PresenterDisplayView in the presenter window
//   bare   the same payloads as the app sends (the slide list once, then a
//          position per step) posted between the same two windows once their
//          pages are stripped to a bare box, over a BroadcastChannel, with no
//          app or host code in between (baseline)
// for a 40-verse chapter and an 80-slide deck whose every slide has a 2 MB
// image data: URL background. Then the resident memory of the host and of the
// web processes it started, after the first 10 changes and after 1,000 more.
// Run under a display (see run.sh).
// Usage: node bench/presenter/run.mjs <orlavex-test-host> [changes-for-memory] [deck-changes] [chapter-changes]
import { randomUUID } from 'node:crypto'
import { readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { pngDataUrl, quantile } from '../support/fixtures.mjs'
import { makeDataHome, startHost } from '../../tests/e2e/support/native-host.mjs'

process.env.ORLAVEX_HOST_BINARY = process.argv[2] ?? process.env.ORLAVEX_HOST_BINARY
const memoryChanges = Number(process.argv[3] ?? 1000)
const deckChanges = Number(process.argv[4] ?? 25)
const chapterChanges = Number(process.argv[5] ?? 200)
const FRAME_MS = 1000 / 60

const chapter = Array.from({ length: 40 }, (_, i) => ({
  source: 'scripture', verseRef: `John.3.${i + 1}`, book: 'John', chapter: 3, verse: i + 1,
  text: `Verse ${i + 1}: For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish, but have everlasting life.`,
}))
console.error('making the 80-slide deck (2 MB image per slide)...')
const deck = Array.from({ length: 80 }, (_, i) => ({
  source: 'notation', verseRef: `notation-${i}`, title: `Slide ${i + 1}`, text: `Point ${i + 1}`,
  background: { type: 'image', value: pngDataUrl(1.5 * (1 << 20), { seed: i + 1, bytesPerPixel: 3.9, level: 0 }) }, elements: [],
}))


// Every process the host starts inherits this marker, so the WebKit helper
// processes (started through a sandbox launcher, not as direct children) can
// be found by their environment as well as by their parent chain.
const marker = randomUUID()
const dataHome = makeDataHome()
const host = await startHost({ dataHome, env: { ORLAVEX_TEST_MARKS: '1', ORLAVEX_BENCH_MARKER: marker } })
const marks = []
let lineBuffer = ''
host.child.stdout.on('data', (chunk) => {
  lineBuffer += chunk
  let nl
  while ((nl = lineBuffer.indexOf('\n')) >= 0) {
    const line = lineBuffer.slice(0, nl)
    lineBuffer = lineBuffer.slice(nl + 1)
    const m = /^mark (\S+) (.+) ([\d.]+)$/.exec(line)
    if (m) marks.push({ text: m[2], ms: Number(m[3]) })
  }
})

// Resident memory in MB: the host, and per executable the processes that
// descend from it or carry its marker.
function rss() {
  const read = (file) => { try { return readFileSync(file, 'utf8') } catch { return null } }
  const pids = readdirSync('/proc').filter((p) => /^\d+$/.test(p))
  const parent = new Map()
  for (const p of pids) {
    const stat = read(`/proc/${p}/stat`)
    if (stat) parent.set(p, stat.slice(stat.lastIndexOf(') ') + 2).split(' ')[1])
  }
  const hostPid = String(host.child.pid)
  const descends = (p) => { for (let q = parent.get(p), n = 0; q && q !== '0' && n < 64; q = parent.get(q), n++) if (q === hostPid) return true; return false }
  const marked = (p) => (read(`/proc/${p}/environ`) ?? '').split('\0').includes(`ORLAVEX_BENCH_MARKER=${marker}`)
  const kb = (p) => Number(/VmRSS:\s+(\d+)/.exec(read(`/proc/${p}/status`) ?? '')?.[1] ?? 0)
  const web = {}
  for (const p of pids) {
    if (p === hostPid || !(descends(p) || marked(p))) continue
    const name = (read(`/proc/${p}/comm`) ?? '?').trim()
    web[name] = (web[name] ?? 0) + kb(p) / 1024
  }
  return { host: kb(hostPid) / 1024, web }
}

// The legs of each measured change of `tag`: for every "sent", the first
// mark of each leg before the next change starts, in ms after the start.
function legs(tag) {
  const byLeg = new Map()
  let start = null
  let seen = null
  let paintedAt
  for (const { text, ms } of marks) {
    const sent = /^sent (\S+) /.exec(text)
    if (sent) { start = sent[1] === tag ? ms : null; seen = new Set(); paintedAt = undefined; continue }
    if (start === null) continue
    const add = (leg, value) => {
      if (seen.has(leg)) return
      seen.add(leg)
      if (!byLeg.has(leg)) byLeg.set(leg, [])
      byLeg.get(leg).push(value)
    }
    if (text.startsWith('painted ')) { add('display-painted', ms - start); paintedAt = ms - start; continue }
    // The display's own legs, measured on its clock back from its paint.
    const split = /^split ([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+)$/.exec(text)
    if (split && paintedAt !== undefined) {
      const [, , applied, patched, painted] = split.map(Number)
      add('display-received', paintedAt - painted)
      add('display-applied', paintedAt - painted + applied)
      add('display-patched', paintedAt - painted + patched)
      continue
    }
    const leg = /^leg (\S+)$/.exec(text)?.[1]
    if (leg) add(leg, ms - start)
  }
  return [...byLeg].map(([leg, xs]) => ({ leg, median: quantile(xs, 0.5), p95: quantile(xs, 0.95), n: xs.length }))
    .sort((a, b) => a.median - b.median)
}

const stats = (xs) => ({ median: quantile(xs, 0.5) / FRAME_MS, p95: quantile(xs, 0.95) / FRAME_MS, n: xs.length })

// Pairs each "sent <tag> <seq> <ref>" from main with the "painted <seq> <ref>"
// of the state message with that number, so a paint is never credited to
// another change (a late copy by the second route, a wrap, a re-send).
function latencies(tag) {
  const sent = new Map()
  const out = []
  for (const { text, ms } of marks) {
    const start = /^sent (\S+) (\d+) (\S+)$/.exec(text)
    if (start) { if (start[1] === tag) sent.set(`${start[2]} ${start[3]}`, ms); continue }
    const paint = /^painted (\d+) (\S+)$/.exec(text)
    const key = paint && `${paint[1]} ${paint[2]}`
    if (key && sent.has(key)) { out.push(ms - sent.get(key)); sent.delete(key) }
  }
  return out
}

// In the presenter window: mark the frame in which the new slide is first
// drawn, with the number of the state message shown (data-state-seq), and
// tell main so it can take the next step. `shownExpr` says whether the slide
// `ref` is on screen now (for the app: its slide frame is in the page and not
// the one leaving), so a display that waits for a fade before drawing the new
// slide is timed to the frame it draws it, not to the change of its data.
// The legs on the way: the display store's apply action starting (the message
// has arrived and been read) and done, and the page's elements changed.
const watchPaint = (selector, shownExpr) => `
  const mark = (text) => window.webkit.messageHandlers.orlavexMark.postMessage(text)
  const target = document.querySelector(${JSON.stringify(selector)})
  if (!target) throw new Error('no ${selector} in the presenter window')
  window.__benchAck?.close()
  const ack = window.__benchAck = new BroadcastChannel('bench-ack')
  window.__benchObserver?.disconnect()
  window.__benchUnaction?.()
  const store = document.querySelector('#app')?.__vue_app__?.config.globalProperties.$pinia?._s.get('presenter')
  // This page's own clock for its legs: marks from two pages may reach the
  // host in another order than they were made, so a leg inside one page is
  // timed there and reported with the paint.
  let times = {}
  window.__benchUnaction = store?.$onAction(({ name, after }) => {
    if (!name.startsWith('applyDisplay')) return
    times.received ??= performance.now()
    after(() => { times.applied ??= performance.now() })
  })
  let waitingFor = null
  const check = () => {
    const ref = target.dataset.currentRef
    if (ref !== waitingFor || !(${shownExpr})) return
    waitingFor = null
    const seq = target.dataset.stateSeq
    requestAnimationFrame(() => {
      const after = new MessageChannel()
      after.port1.onmessage = () => {
        mark('painted ' + seq + ' ' + ref)
        const t = times
        times = {}
        const now = performance.now()
        const start = t.received ?? t.patched ?? now
        mark('split ' + [start, t.applied ?? start, t.patched ?? now, now].map((x) => (x - start).toFixed(2)).join(' '))
        ack.postMessage(ref)
      }
      after.port2.postMessage(0)
    })
  }
  window.__benchObserver = new MutationObserver((records) => {
    if (records.some((r) => r.target === target && r.attributeName === 'data-current-ref')) {
      times.patched ??= performance.now()
      waitingFor = target.dataset.currentRef
    }
    check()
  })
  window.__benchObserver.observe(target, { attributes: true, attributeFilter: ['data-current-ref', 'class'], childList: true, subtree: true })
  return true`

// In main: the legs of the controlling side, for the app only: the store's
// action done (its messages posted), the broadcast post itself, the control
// view's elements changed and the frame that draws them.
const mainLegs = `
  window.__benchUnaction?.()
  window.__benchMainObserver?.disconnect()
  window.__benchUnaction = store.$onAction(({ name, after }) => {
    if (name === 'next' || name === 'goTo') after(() => mark('leg main-action-done'))
  })
  if (!window.__benchPostPatched) {
    window.__benchPostPatched = true
    const post = BroadcastChannel.prototype.postMessage
    BroadcastChannel.prototype.postMessage = function (message) {
      const result = post.call(this, message)
      if (message && message.type === 'state') window.webkit.messageHandlers.orlavexMark.postMessage('leg main-posted')
      return result
    }
  }
  const position = document.querySelector('[data-presenter-position]')
  if (position) {
    window.__benchMainObserver = new MutationObserver(() => {
      mark('leg main-patched')
      requestAnimationFrame(() => {
        const after = new MessageChannel()
        after.port1.onmessage = () => mark('leg main-frame')
        after.port2.postMessage(0)
      })
    })
    window.__benchMainObserver.observe(position, { characterData: true, childList: true, subtree: true })
  }`

// In main: `changes` steps one at a time. `step` makes the change to the next
// slide, and `nextSeq()` (from the setup) is the number its state message will
// carry; a wrap back to the first slide is made unmeasured.
const stepLoop = (tag, slidesExpr, changes, setup, step, wrap) => `
  const mark = (text) => window.webkit.messageHandlers.orlavexMark.postMessage(text)
  const slides = ${slidesExpr}
  ${setup}
  const ack = new BroadcastChannel('bench-ack')
  let waiting = null
  ack.onmessage = (event) => waiting && waiting(event.data)
  const shown = (ref) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no paint of ' + ref)), 120000)
    waiting = (got) => { if (got === ref) { clearTimeout(timer); resolve() } }
  })
  try {
    for (let seq = 0; seq < ${changes}; seq++) {
      if (current() >= slides.length - 1) { const p = shown(slides[0].verseRef); ${wrap}; await p }
      const ref = slides[current() + 1].verseRef
      const p = shown(ref)
      const seq = nextSeq()
      mark('sent ${tag} ' + seq + ' ' + ref)
      ${step}
      if (lastSeq() !== seq) throw new Error('the step sent message ' + lastSeq() + ', not ' + seq)
      await p
    }
  } finally { ack.close() }
  return true`

// The app's display has drawn the slide `ref` once a slide frame for it is in
// the page and not leaving.
const appShown = `[...target.querySelectorAll('[data-slide-ref]')].some((frame) =>
  frame.dataset.slideRef === ref && !frame.matches('[class*="-leave-"]'))`

const storeSetup = `
  const store = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('presenter')
  const current = () => store.session.currentIndex
  const lastSeq = () => store.displaySeq()
  const nextSeq = () => lastSeq() + 1`

try {
  // The app: the presenter control page in main (so the store exists), the
  // presenter window on the display.
  // Signed in from this device's copy, with no server to reach.
  await host.waitFor(`return location.hash.startsWith('#/login') && !!document.querySelector('#login-email')`, { timeoutMs: 30000 })
  await host.eval(`
    await window.__ORLAVEX_INTERNALS__.invoke('set_stored_refresh_token', { token: 'bench-refresh' })
    localStorage.setItem('orlavex:session', '1')
    localStorage.setItem('orlavex:offline-user', JSON.stringify({ schemaVersion: 1, cachedAt: '2024-05-01T08:00:00Z',
      user: { id: '5d0c7a4e-8b1f-4f2a-9c3e-1a6b7d8e9f01', email: 'operator@example.org', displayName: 'Bench Operator', role: 'Presenter',
        createdAt: '2024-01-07T09:00:00Z', isActive: true, isEmailVerified: true, churchId: null } }))
    history.replaceState(null, '', '#/presenter')
    window.__oldPage = true
    setTimeout(() => location.reload(), 0)
    return true`)
  await host.waitFor(`return !window.__oldPage && document.querySelector('h1')?.textContent.trim() === 'Presenter'
    && !!document.querySelector('#app')?.__vue_app__?.config.globalProperties.$pinia?._s.get('presenter')`, { timeoutMs: 30000 })
  await host.eval(`${storeSetup}
    store.loadSlides(${JSON.stringify(chapter.slice(0, 1))})
    await store.openDisplayWindow(0)
    return true`)
  await host.waitFor(`return document.querySelector('#presenter-display-root')?.dataset.currentRef === 'John.3.1'`, { window: 'presenter', timeoutMs: 30000 })
  await host.eval(watchPaint('#presenter-display-root', appShown), 'presenter')

  const runApp = async (tag, slides, changes) => {
    // Loading starts at the first slide; wait for it before stepping.
    await host.eval(`${storeSetup}
      window.__benchSlides = ${JSON.stringify(slides)}
      store.loadSlides(window.__benchSlides)
      return true`, 'main', { timeoutMs: 600000 })
    await host.waitFor(`return document.querySelector('#presenter-display-root')?.dataset.currentRef === ${JSON.stringify(slides[0].verseRef)}`,
      { window: 'presenter', timeoutMs: 120000 })
    await host.eval(stepLoop(tag, 'window.__benchSlides', changes, storeSetup + mainLegs, 'store.next()', 'store.goTo(0)'), 'main', { timeoutMs: 3600000 })
  }

  const row = (label, s) => `${label.padEnd(36)} median ${s.median.toFixed(2).padStart(7)}  p95 ${s.p95.toFixed(2).padStart(7)}  (n=${s.n})`
  const warm = (xs) => xs.slice(Math.min(3, Math.max(0, xs.length - 1)))  // the first changes warm up
  const loads = [['chapter', chapter, chapterChanges], ['deck', deck, deckChanges]]
  const app = {}
  const appLegs = {}
  for (const [name, slides, changes] of loads) {
    console.error(`app route: ${name}, ${changes} changes...`)
    await runApp(`app-${name}`, slides, changes)
    app[name] = stats(warm(latencies(`app-${name}`)))
    appLegs[name] = legs(`app-${name}`)
  }

  console.error(`memory: 10 then ${memoryChanges} chapter changes...`)
  await runApp('mem-first', chapter, 10)
  const first = rss()
  await runApp('mem-long', chapter, memoryChanges)
  const later = rss()

  // The baseline: both pages stripped to a bare box, the same state message
  // posted from main to the presenter window over a BroadcastChannel.
  await host.eval(`${storeSetup}
    store.loadSlides([])
    return true`)
  await host.eval(`
    window.__benchObserver?.disconnect()
    document.body.innerHTML = '<div id="bench-slide" style="position:fixed;inset:0;background:#000;color:#fff;font:64px serif;display:grid;place-items:center"></div>'
    const box = document.getElementById('bench-slide')
    window.__benchState?.close()
    window.__benchState = new BroadcastChannel('bench-state')
    let slides = []
    window.__benchState.onmessage = (event) => {
      if (event.data.slides) slides = event.data.slides
      const slide = slides[event.data.currentIndex]
      box.textContent = slide.text
      box.dataset.stateSeq = event.data.seq
      box.dataset.currentRef = slide.verseRef
    }
    return true`, 'presenter')
  await host.eval(watchPaint('#bench-slide', 'true'), 'presenter')
  await host.eval(`document.body.innerHTML = '<p>bench</p>'; return true`)
  const bare = {}
  for (const [name, slides, changes] of loads) {
    console.error(`bare pages: ${name}, ${changes} changes...`)
    // The messages the app sends: the list once, then each step's position.
    const bareSetup = `
      let index = -1
      let seq = 0
      const out = new BroadcastChannel('bench-state')
      const current = () => index
      const lastSeq = () => seq
      const nextSeq = () => seq + 1
      const send = (i) => {
        index = i
        seq++
        const step = { type: 'state', sender: 'bare', seq, deck: 'bare:1', currentIndex: i, isBlanked: false, planId: null }
        out.postMessage(index === 0 && !window.__benchListSent ? { ...step, slides } : step)
        window.__benchListSent = true
      }
      window.__benchListSent = false`
    await host.eval(`window.__benchSlides = ${JSON.stringify(slides)}; return true`, 'main', { timeoutMs: 600000 })
    await host.eval(stepLoop(`bare-${name}`, 'window.__benchSlides', changes, bareSetup, 'send(index + 1)', 'send(0)'),
      'main', { timeoutMs: 3600000 })
    bare[name] = stats(warm(latencies(`bare-${name}`)))
  }

  // Every mark, for a closer look at one change: ORLAVEX_BENCH_MARKS=<file>.
  if (process.env.ORLAVEX_BENCH_MARKS) writeFileSync(process.env.ORLAVEX_BENCH_MARKS, marks.map((m) => `${m.ms.toFixed(2)} ${m.text}`).join('\n') + '\n')
  console.log(`slide change, next() in main to painted in the presenter window, in frames of ${FRAME_MS.toFixed(1)} ms (lower is better)`)
  for (const [name, slides, changes] of loads) {
    const bytes = JSON.stringify({ type: 'state', slides }).length
    console.log(`${name}: ${slides.length} slides, ${(bytes / (1 << 20)).toFixed(2)} MB in the list (sent once), ${changes} changes`)
    console.log('  ' + row('bare pages (BroadcastChannel)', bare[name]))
    console.log('  ' + row('app (presenter store to display view)', app[name]))
    console.log(`  ratio app/bare: median ${(app[name].median / bare[name].median).toFixed(2)}, p95 ${(app[name].p95 / bare[name].p95).toFixed(2)}`)
    console.log('  app legs, ms after next() (median / p95, first mark of each per change):')
    for (const l of appLegs[name]) console.log(`    ${l.leg.padEnd(24)} ${l.median.toFixed(1).padStart(8)} / ${l.p95.toFixed(1).padStart(8)}  (n=${l.n})`)
  }
  const mb = (x) => x.toFixed(1).padStart(8)
  console.log(`resident memory (MB) after the first 10 chapter changes -> after ${memoryChanges} more, app route:`)
  console.log(`  host ${''.padEnd(20)} ${mb(first.host)} -> ${mb(later.host)}  (x${(later.host / first.host).toFixed(3)})`)
  for (const name of new Set([...Object.keys(first.web), ...Object.keys(later.web)])) {
    const a = first.web[name] ?? 0, b = later.web[name] ?? 0
    console.log(`  ${name.padEnd(25)} ${mb(a)} -> ${mb(b)}  (x${(b / a).toFixed(3)})`)
  }
} finally {
  await host.stop()
  rmSync(dataHome, { recursive: true, force: true })
}
