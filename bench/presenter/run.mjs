#!/usr/bin/env node
// Presenter benchmark: how long a slide change takes from the operator's
// `next` on the presenter store in the main window to the presenter window's
// display view having painted the new slide, in frames of 16.7 ms, on the
// host's one monotonic clock (both pages post marks to the host, which stamps
// them on arrival). "Painted" is the first frame drawn with the new slide's
// own frame element in the page (not merely the root's data-current-ref, which
// changes before a display that waits for a fade draws anything). Beside it,
// what the operator sees: the first frame in which the change shows (the old
// slide fading, or the new one where there was none) and the first with the
// new slide fully in (its fade-in done). The legs of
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
// for a 40-verse chapter, a chapter of long verses that are too tall for the
// screen at the largest text size (run twice: with the display's fit to the
// screen turned off, as before it fitted, then as the app runs, where each
// verse is measured and drawn smaller before its first paint; the two
// side by side show whether fitting costs a frame), and an 80-slide deck whose every slide has a 2 MB
// image data: URL background, the deck run twice: once with the display kept
// from making blob: addresses for the pictures (so the data: URLs sit in the
// slide styles), then as the app runs. Then memory over a long run of
// chapter changes: the host's and its helper processes' resident memory after
// the first 10 changes and after 1,000 more, and per process (each window's
// web process apart) resident, proportional and private dirty memory at
// checkpoints along the way, with what the pages still hold (elements,
// animations, blob: addresses, slide frames taken out but still reachable).
// Run under a display (see run.sh).
// Usage: node bench/presenter/run.mjs <orlavex-test-host> [changes-for-memory] [deck-changes] [chapter-changes]
import { randomUUID } from 'node:crypto'
import { readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { setTimeout as sleep } from 'node:timers/promises'
import { pngDataUrl, quantile } from '../support/fixtures.mjs'
import { makeDataHome, startHost } from '../../tests/e2e/support/native-host.mjs'

process.env.ORLAVEX_HOST_BINARY = process.argv[2] ?? process.env.ORLAVEX_HOST_BINARY
const memoryChanges = Number(process.argv[3] ?? 1000)
const deckChanges = Number(process.argv[4] ?? 25)
const chapterChanges = Number(process.argv[5] ?? 200)
const FRAME_MS = 1000 / 60
// How long the pages are left still before memory is read.
const SETTLE_MS = 3000

const chapter = Array.from({ length: 40 }, (_, i) => ({
  source: 'scripture', verseRef: `John.3.${i + 1}`, book: 'John', chapter: 3, verse: i + 1,
  text: `Verse ${i + 1}: For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish, but have everlasting life.`,
}))
// Verses of Esther 8:9's length: at the largest text size each is about twice as tall as a 1920 × 1080 screen.
const LONG_VERSE = "Then were the king's scribes called at that time in the third month, that is, the month Sivan, on the three and twentieth day thereof; and it was written according to all that Mordecai commanded unto the Jews, and to the lieutenants, and the deputies and rulers of the provinces which are from India unto Ethiopia, an hundred twenty and seven provinces, unto every province according to the writing thereof, and unto every people after their language, and to the Jews according to their writing, and according to their language."
const longChapter = Array.from({ length: 40 }, (_, i) => ({
  source: 'scripture', verseRef: `Esther.8.${i + 1}`, book: 'Esther', chapter: 8, verse: i + 1,
  // Each a little different, so every slide is measured anew.
  text: `${LONG_VERSE.slice(0, LONG_VERSE.length - (i % 7) * 9)} (${i + 1})`,
}))
if (deckChanges > 0) console.error('making the 80-slide deck (2 MB image per slide)...')
const deck = deckChanges <= 0 ? [] : Array.from({ length: 80 }, (_, i) => ({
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

const read = (file) => { try { return readFileSync(file, 'utf8') } catch { return null } }

// The processes the host started: those that descend from it or carry its
// marker, with their executable's name and start time (in clock ticks).
function hostProcesses() {
  const pids = readdirSync('/proc').filter((p) => /^\d+$/.test(p))
  const stat = new Map()
  for (const p of pids) {
    const text = read(`/proc/${p}/stat`)
    if (text) stat.set(p, text.slice(text.lastIndexOf(') ') + 2).split(' '))
  }
  const hostPid = String(host.child.pid)
  const descends = (p) => { for (let q = stat.get(p)?.[1], n = 0; q && q !== '0' && n < 64; q = stat.get(q)?.[1], n++) if (q === hostPid) return true; return false }
  const marked = (p) => (read(`/proc/${p}/environ`) ?? '').split('\0').includes(`ORLAVEX_BENCH_MARKER=${marker}`)
  return [...stat.keys()].filter((p) => p !== hostPid && (descends(p) || marked(p)))
    .map((pid) => ({ pid, name: (read(`/proc/${pid}/comm`) ?? '?').trim(), started: Number(stat.get(pid)[19]) }))
    .sort((a, b) => a.started - b.started || Number(a.pid) - Number(b.pid))
}

// A process's memory in MB: resident, proportional (shared pages divided
// among the processes that map them) and private dirty (what only it wrote).
function memoryOf(pid) {
  const rollup = read(`/proc/${pid}/smaps_rollup`) ?? ''
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0) / 1024
  return { rss: field('Rss'), pss: field('Pss'), dirty: field('Private_Dirty') }
}

// Resident memory in MB: the host, and per executable the processes it started.
function rss() {
  const web = {}
  for (const { pid, name } of hostProcesses()) web[name] = (web[name] ?? 0) + memoryOf(pid).rss
  return { host: memoryOf(host.child.pid).rss, web }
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
    if (text.startsWith('begins ')) { add('display-change-begins', ms - start); continue }
    if (text.startsWith('fullyin ')) { add('display-fully-in', ms - start); continue }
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

// Pairs each "sent <tag> <seq> <ref>" from main with the "<kind> <seq> <ref>"
// (painted, begins, fullyin) of the state message with that number, so a
// paint is never credited to another change (a late copy by the second route,
// a wrap, a re-send).
function latencies(tag, kind = 'painted') {
  const sent = new Map()
  const out = []
  for (const { text, ms } of marks) {
    const start = /^sent (\S+) (\d+) (\S+)$/.exec(text)
    if (start) { if (start[1] === tag) sent.set(`${start[2]} ${start[3]}`, ms); continue }
    const paint = new RegExp(`^${kind} (\\d+) (\\S+)$`).exec(text)
    const key = paint && `${paint[1]} ${paint[2]}`
    if (key && sent.has(key)) { out.push(ms - sent.get(key)); sent.delete(key) }
  }
  return out
}

// In the presenter window: mark three frames of each change, with the number
// of the state message shown (data-state-seq), and tell main once the change
// is over so it can take the next step (so each change starts on a settled
// screen, as an operator's would):
//   begins   the first frame drawn in which the change shows: the old slide
//            is fainter than before, or the new one is visible where there
//            was none (`beganExpr`, read in each frame's callback, where the
//            frame's animations have their values)
//   painted  the first frame drawn with the new slide `ref` in the page
//            (`shownExpr`: for the app, its slide frame is there and not the
//            one leaving), so a display that waits for a fade before drawing
//            the new slide is timed to the frame it draws it, not to the
//            change of its data
//   fullyin  the first frame drawn with the new slide at full strength and
//            nothing else fading (`fullyInExpr`, read like `beganExpr`)
// The legs on the way: the display store's apply action starting (the message
// has arrived and been read) and done, and the page's elements changed.
const watchPaint = (selector, { beganExpr, shownExpr, fullyInExpr }) => `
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
  // Runs once the frame being made now has been drawn.
  const afterFrameDrawn = (then) => {
    const after = new MessageChannel()
    // A port left open with a listener lives as long as the page (and its
    // entry in the network process with it), so each is closed once used.
    after.port1.onmessage = () => {
      after.port1.close()
      then()
    }
    after.port2.postMessage(0)
  }
  const opacity = (element) => Number(getComputedStyle(element).opacity)
  let change = null
  // Every frame while a change is under way: has it begun showing, is it over?
  const everyFrame = () => {
    const current = change
    if (!current) return
    const { ref, seq, seen } = current
    if (!seen.begins && (${beganExpr})) {
      seen.begins = true
      afterFrameDrawn(() => mark('begins ' + seq + ' ' + ref))
    }
    if (seen.painted && (${fullyInExpr})) {
      afterFrameDrawn(() => {
        mark('fullyin ' + seq + ' ' + ref)
        ack.postMessage(ref)
      })
      change = null
      return
    }
    requestAnimationFrame(everyFrame)
  }
  const check = () => {
    if (!change) return
    const { ref, seq, seen } = change
    if (!seen.painted && (${shownExpr})) {
      seen.painted = true
      requestAnimationFrame(() => afterFrameDrawn(() => {
        mark('painted ' + seq + ' ' + ref)
        const t = times
        times = {}
        const now = performance.now()
        const start = t.received ?? t.patched ?? now
        mark('split ' + [start, t.applied ?? start, t.patched ?? now, now].map((x) => (x - start).toFixed(2)).join(' '))
      }))
    }
  }
  window.__benchObserver = new MutationObserver((records) => {
    if (records.some((r) => r.target === target && r.attributeName === 'data-current-ref')) {
      times.patched ??= performance.now()
      const idle = change === null
      change = { ref: target.dataset.currentRef, seq: target.dataset.stateSeq, seen: {} }
      if (idle) requestAnimationFrame(everyFrame)
    }
    check()
  })
  window.__benchObserver.observe(target, { attributes: true, attributeFilter: ['data-current-ref', 'class', 'data-fade'], childList: true, subtree: true })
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
        after.port1.onmessage = () => {
          after.port1.close()
          mark('leg main-frame')
        }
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

// The app's slide frames: one is leaving while it fades out (its data-fade
// says so; a build whose fade runs on transition classes names them instead),
// one is entering while it fades in.
const appFrames = `[...target.querySelectorAll('[data-slide-ref]')]`
const leaving = `frame.matches('[data-fade="out"], [class*="-leave-"]')`
const entering = `frame.matches('[data-fade="in"], [class*="-enter-"]')`
const appWatch = {
  // The old slide is fainter than at rest, or the new one shows. (A fade run
  // by transition classes does not show in the computed opacity: there the
  // frame whose class starts the fade-out counts.)
  beganExpr: `${appFrames}.some((frame) => frame.dataset.slideRef === ref ? opacity(frame) > 0
    : opacity(frame) < 1 || frame.matches('[class*="-leave-to"]'))`,
  // A slide frame for the new slide is in the page and not leaving.
  shownExpr: `${appFrames}.some((frame) => frame.dataset.slideRef === ref && !${leaving})`,
  // Only the new slide's frame, at rest and at full strength.
  fullyInExpr: `${appFrames}.every((frame) => frame.dataset.slideRef === ref && !${leaving} && !${entering} && opacity(frame) === 1)`,
}
// The bare box shows the new text at once.
const bareWatch = { beganExpr: 'true', shownExpr: 'true', fullyInExpr: 'true' }

// In the presenter window, from its start: the blob: addresses alive (made
// and not revoked yet), and every slide frame taken out of the page, held
// only weakly: a frame still there has not been collected yet, and one still
// there after the collector has run is kept by something.
const countPresenterLeftovers = `
  const live = window.__benchBlobs = new Set()
  const make = URL.createObjectURL
  const revoke = URL.revokeObjectURL
  URL.createObjectURL = (blob) => { const address = make.call(URL, blob); live.add(address); return address }
  URL.revokeObjectURL = (address) => { live.delete(address); return revoke.call(URL, address) }
  const removed = window.__benchRemovedFrames = { total: 0, refs: [] }
  new MutationObserver((records) => {
    for (const record of records) for (const node of record.removedNodes) {
      if (node.nodeType !== 1) continue
      for (const frame of node.matches('[data-slide-ref]') ? [node] : node.querySelectorAll('[data-slide-ref]')) {
        removed.total++
        removed.refs.push(new WeakRef(frame))
      }
    }
  }).observe(document.querySelector('#presenter-display-root'), { childList: true, subtree: true })
  return true`
const presenterCounts = `
  const removed = window.__benchRemovedFrames
  removed.refs = removed.refs.filter((ref) => ref.deref() && !ref.deref().isConnected)
  return { nodes: document.getElementsByTagName('*').length, animations: document.getAnimations().length,
    blobs: window.__benchBlobs.size, framesRemoved: removed.total, framesKept: removed.refs.length }`
const mainCounts = `return { nodes: document.getElementsByTagName('*').length, animations: document.getAnimations().length }`

const storeSetup = `
  const app = document.querySelector('#app').__vue_app__
  const store = app.config.globalProperties.$pinia._s.get('presenter')
  const current = () => store.session.currentIndex
  const lastSeq = () => app.config.globalProperties.$presenterLink.seq()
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
    // The largest text size, shared by both windows: long verses need fitting, the others do not.
    localStorage.setItem('orlavex:bible-preferences', JSON.stringify({ presenterFontScale: 'auditorium', presenterShowVerseRef: true }))
    history.replaceState(null, '', '#/presenter')
    window.__oldPage = true
    setTimeout(() => location.reload(), 0)
    return true`)
  await host.waitFor(`return !window.__oldPage && document.querySelector('h1')?.textContent.trim() === 'Presenter'
    && !!document.querySelector('#app')?.__vue_app__?.config.globalProperties.$presenterLink`, { timeoutMs: 30000 })
  await host.eval(`${storeSetup}
    store.loadSlides(${JSON.stringify(chapter.slice(0, 1))})
    return true`)
  // One web process per window: main's is the one that runs before the presenter window opens.
  const isWebProcess = ({ name }) => name.startsWith('WebKitWebProces')
  const mainPids = new Set(hostProcesses().filter(isWebProcess).map(({ pid }) => pid))
  await host.eval(`${storeSetup}
    await store.openDisplayWindow(0)
    return true`)
  await host.waitFor(`return document.querySelector('#presenter-display-root')?.dataset.currentRef === 'John.3.1'`, { window: 'presenter', timeoutMs: 30000 })
  await host.eval(countPresenterLeftovers, 'presenter')
  await host.eval(watchPaint('#presenter-display-root', appWatch), 'presenter')

  const runApp = async (tag, slides, changes, { dataUrls = false, noFit = false } = {}) => {
    // For a side-by-side look at picture addresses: the display cannot make
    // blob: addresses, so its slides keep the data: URLs in their styles.
    if (dataUrls) await host.eval(`window.__benchObjectUrl ??= URL.createObjectURL
      URL.createObjectURL = () => { throw new Error('off for the benchmark') }
      return true`, 'presenter')
    // Without the fit: the slide measures the room it has by its height, and
    // one of none fits nothing, so the words are drawn at the chosen size
    // (running off the screen, as they did before) and nothing is measured.
    if (noFit) await host.eval(`window.__benchClientHeight ??= Object.getOwnPropertyDescriptor(Element.prototype, 'clientHeight')
      Object.defineProperty(Element.prototype, 'clientHeight', { configurable: true, get() { return 0 } })
      return true`, 'presenter')
    // Loading starts at the first slide; wait for it before stepping.
    await host.eval(`${storeSetup}
      window.__benchSlides = ${JSON.stringify(slides)}
      store.loadSlides(window.__benchSlides)
      return true`, 'main', { timeoutMs: 600000 })
    await host.waitFor(`return document.querySelector('#presenter-display-root')?.dataset.currentRef === ${JSON.stringify(slides[0].verseRef)}`,
      { window: 'presenter', timeoutMs: 120000 })
    await host.eval(stepLoop(tag, 'window.__benchSlides', changes, storeSetup + mainLegs, 'store.next()', 'store.goTo(0)'), 'main', { timeoutMs: 3600000 })
    if (slides === longChapter) fitChecks[tag] = await host.eval(wordsOnScreen, 'presenter')
    if (noFit) await host.eval(`Object.defineProperty(Element.prototype, 'clientHeight', window.__benchClientHeight); return true`, 'presenter')
    if (dataUrls) {
      // Back to what the app does, with a list without pictures so none is held from this run.
      await host.eval(`URL.createObjectURL = window.__benchObjectUrl; return true`, 'presenter')
      await host.eval(`${storeSetup}
        store.loadSlides(${JSON.stringify(chapter.slice(0, 1))})
        return true`)
      await host.waitFor(`return document.querySelector('#presenter-display-root')?.dataset.currentRef === 'John.3.1'`, { window: 'presenter', timeoutMs: 120000 })
    }
  }

  // Where the last slide's words are: the text's top, the reference's bottom
  // and the screen's height in px, and the scale the text was drawn at.
  const fitChecks = {}
  const wordsOnScreen = `
    const frame = [...document.querySelectorAll('[data-slide-ref]')].pop()
    const text = frame?.querySelector('[data-presenter-slide-text]')?.getBoundingClientRect()
    const reference = frame?.querySelector('[data-presenter-slide-reference]')?.getBoundingClientRect()
    const column = frame?.querySelector('.o-presenter-slide__column')
    return { top: text?.top, bottom: reference?.bottom, screen: innerHeight, scale: column?.style.getPropertyValue('--o-slide-fit') || '1' }`

  const row = (label, s) => `${label.padEnd(36)} median ${s.median.toFixed(2).padStart(7)}  p95 ${s.p95.toFixed(2).padStart(7)}  (n=${s.n})`
  const warm = (xs) => xs.slice(Math.min(3, Math.max(0, xs.length - 1)))  // the first changes warm up
  // A load given no changes is left out (e.g. `run.sh 2000 0 0` measures memory only).
  const loads = [['chapter', chapter, chapterChanges], ['long', longChapter, chapterChanges], ['deck', deck, deckChanges]].filter(([, , changes]) => changes > 0)
  // The deck twice: first with its pictures kept as data: URLs in the slide
  // styles (what the display did before it made blob: addresses), then as the app runs.
  const appRuns = [['chapter', chapter, chapterChanges, {}], ['long-no-fit', longChapter, chapterChanges, { noFit: true }],
    ['long', longChapter, chapterChanges, {}], ['deck-data-urls', deck, deckChanges, { dataUrls: true }], ['deck', deck, deckChanges, {}]]
    .filter(([, , changes]) => changes > 0)
  const app = {}
  const appLegs = {}
  // The long verses with and without the fit take turns in short legs, so a
  // change in the machine's load over the run falls on both alike.
  const FIT_ROUNDS = 4
  const longLegs = Array.from({ length: FIT_ROUNDS }, () =>
    appRuns.filter(([name]) => name.startsWith('long')).map(([name, slides, changes, options]) => [name, slides, Math.ceil(changes / FIT_ROUNDS), options])).flat()
  const steps = [...appRuns.filter(([name]) => name === 'chapter'), ...longLegs, ...appRuns.filter(([name]) => name.startsWith('deck'))]
  for (const [name, slides, changes, options] of steps) {
    console.error(`app route: ${name}, ${changes} changes...`)
    await runApp(`app-${name}`, slides, changes, options)
  }
  for (const [name] of appRuns) {
    app[name] = Object.fromEntries(['begins', 'painted', 'fullyin'].map((kind) => [kind, stats(warm(latencies(`app-${name}`, kind)))]))
    appLegs[name] = legs(`app-${name}`)
  }

  // Memory over a long run of chapter changes: 10 first, then the rest in
  // legs, so a level that stops rising shows apart from steady growth. Each
  // reading waits until the pages have been still a moment (the web process
  // hands freed pages back on its own schedule), then takes each window's web
  // process apart from the others, with what the pages still hold.
  const legsAt = [...new Set([0.25, 0.5, 0.75, 1].map((part) => Math.round(memoryChanges * part)))].filter((n) => n > 0)
  const readings = []
  const reading = async (changes) => {
    await sleep(SETTLE_MS)
    const byWindow = { host: memoryOf(host.child.pid) }
    for (const process of hostProcesses()) {
      const label = !isWebProcess(process) ? process.name : mainPids.has(process.pid) ? 'main window' : 'presenter window'
      const m = memoryOf(process.pid)
      const sum = byWindow[label] ??= { rss: 0, pss: 0, dirty: 0 }
      for (const key of Object.keys(sum)) sum[key] += m[key]
    }
    readings.push({ changes, byWindow, totals: rss(),
      presenter: await host.eval(presenterCounts, 'presenter'), main: await host.eval(mainCounts) })
  }
  console.error(`memory: 10 then ${memoryChanges} chapter changes, read after ${[10, ...legsAt.map((n) => 10 + n)].join(', ')}...`)
  await runApp('mem-first', chapter, 10)
  await reading(10)
  let stepped = 0
  for (const at of legsAt) {
    await runApp('mem-long', chapter, at - stepped)
    stepped = at
    await reading(10 + at)
  }
  const first = readings[0].totals
  const later = readings[readings.length - 1].totals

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
  await host.eval(watchPaint('#bench-slide', bareWatch), 'presenter')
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
  console.log(`slide change, next() in main to the presenter window's frames, in frames of ${FRAME_MS.toFixed(1)} ms (lower is better)`)
  console.log('  (the bare pages show the new text at once: for them the change begins, is drawn and is fully in in one frame;')
  console.log('   the app cross-fades, old slide out then new slide in, 0.12 s each)')
  const titles = { chapter: 'chapter', deck: 'deck', 'deck-data-urls': 'deck, pictures kept as data: URLs in the slide styles (as before blob: addresses)',
    'long-no-fit': 'long verses at the largest size, not fitted (drawn off the screen, as before)', long: 'long verses at the largest size, fitted to the screen' }
  for (const [name, slides, changes] of appRuns) {
    const load = name.startsWith('deck') ? 'deck' : name.startsWith('long') ? 'long' : name
    const bytes = JSON.stringify({ type: 'state', slides }).length
    console.log(`${titles[name]}: ${slides.length} slides, ${(bytes / (1 << 20)).toFixed(2)} MB in the list (sent once), ${changes} changes`)
    console.log('  ' + row('bare pages (BroadcastChannel)', bare[load]))
    console.log('  ' + row('app: change begins on screen', app[name].begins))
    console.log('  ' + row('app: new slide drawn', app[name].painted))
    console.log('  ' + row('app: new slide fully in', app[name].fullyin))
    console.log(`  ratio app/bare, new slide drawn: median ${(app[name].painted.median / bare[load].median).toFixed(2)}, p95 ${(app[name].painted.p95 / bare[load].p95).toFixed(2)}`)
    console.log('  app legs, ms after next() (median / p95, first mark of each per change):')
    for (const l of appLegs[name]) console.log(`    ${l.leg.padEnd(24)} ${l.median.toFixed(1).padStart(8)} / ${l.p95.toFixed(1).padStart(8)}  (n=${l.n})`)
  }
  if (app.long && app['long-no-fit']) {
    const side = (kind, q) => `${app['long-no-fit'][kind][q].toFixed(2)} -> ${app.long[kind][q].toFixed(2)} (x${(app.long[kind][q] / app['long-no-fit'][kind][q]).toFixed(2)})`
    console.log('long verses, not fitted -> fitted, in frames (a fit that cost a frame would add about 1):')
    console.log(`  change begins:   median ${side('begins', 'median')}, p95 ${side('begins', 'p95')}`)
    console.log(`  new slide drawn: median ${side('painted', 'median')}, p95 ${side('painted', 'p95')}`)
    console.log(`  fully in:        median ${side('fullyin', 'median')}, p95 ${side('fullyin', 'p95')}`)
    for (const [name, check] of Object.entries(fitChecks)) {
      console.log(`  ${name}: last slide's text from ${check.top?.toFixed(0)} px to its reference's bottom at ${check.bottom?.toFixed(0)} px on a ${check.screen} px screen, scale ${check.scale}`)
    }
  }
  if (app.deck && app['deck-data-urls']) {
    const ratio = (kind, q) => (app.deck[kind][q] / app['deck-data-urls'][kind][q]).toFixed(2)
    console.log(`deck with blob: addresses / with data: URLs, new slide drawn: median ${ratio('painted', 'median')}, p95 ${ratio('painted', 'p95')}; fully in: median ${ratio('fullyin', 'median')}, p95 ${ratio('fullyin', 'p95')}`)
  }
  const mb = (x) => x.toFixed(1).padStart(8)
  console.log(`resident memory (MB) after the first 10 chapter changes -> after ${memoryChanges} more, app route:`)
  console.log(`  host ${''.padEnd(20)} ${mb(first.host)} -> ${mb(later.host)}  (x${(later.host / first.host).toFixed(3)})`)
  for (const name of new Set([...Object.keys(first.web), ...Object.keys(later.web)])) {
    const a = first.web[name] ?? 0, b = later.web[name] ?? 0
    console.log(`  ${name.padEnd(25)} ${mb(a)} -> ${mb(b)}  (x${(b / a).toFixed(3)})`)
  }
  console.log(`memory by process (MB: resident / proportional / private dirty), read ${SETTLE_MS / 1000} s after the last change:`)
  const columns = [...new Set(readings.flatMap((r) => Object.keys(r.byWindow)))]
  for (const name of columns) {
    console.log(`  ${name}`)
    const at = (r) => r.byWindow[name] ?? { rss: 0, pss: 0, dirty: 0 }
    for (const r of readings) {
      const m = at(r)
      const growth = (key) => `x${(m[key] / at(readings[0])[key]).toFixed(3)}`
      console.log(`    after ${String(r.changes).padStart(5)} changes ${mb(m.rss)} ${mb(m.pss)} ${mb(m.dirty)}   (${['rss', 'pss', 'dirty'].map(growth).join(' ')})`)
    }
  }
  console.log('what the pages hold (presenter: elements, animations, blob: addresses alive, slide frames taken out / not yet collected; main: elements, animations):')
  for (const { changes, presenter: p, main: m } of readings) {
    console.log(`  after ${String(changes).padStart(5)} changes  presenter ${p.nodes} ${p.animations} ${p.blobs} ${p.framesRemoved}/${p.framesKept}   main ${m.nodes} ${m.animations}`)
  }
} finally {
  await host.stop()
  rmSync(dataHome, { recursive: true, force: true })
}
