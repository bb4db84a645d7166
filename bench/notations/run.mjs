#!/usr/bin/env node
// Notation editor benchmark, in Chromium against the companion server, each
// measure side by side with a bare page in the same browser and run:
//   drag   a block dragged for 2 seconds on a slide with 24 blocks over an
//          image background, one pointer move per frame. Per frame: the time
//          from the move to the page's style and layout being done ("work"),
//          and the frame interval. Baseline: a bare page with the same image
//          and 24 absolutely positioned divs whose pointer handler moves one.
//   open   the editor opened on an 80-slide deck, from the route change to the
//          frame after the rail's 80 cards and the stage are on screen.
//          Baseline: a bare page that builds 80 static 16:9 thumbnails with
//          the same backgrounds and texts.
// Prints medians, p95 and the ratios app / bare. Needs build/server/orlavex-server
// and build/tools/import/orlavex-import (the browser tests' support starts them).
// Usage: node bench/notations/run.mjs [rounds-for-open]
import { pngDataUrl, quantile } from '../support/fixtures.mjs'
import { appContext, launchChromium, signIn, startBibleServer } from '../../web/e2e/support/app.mjs'

const openRounds = Number(process.argv[2] ?? 7)
const STORAGE_KEY = 'orlavex:notations:v1'

const image = pngDataUrl(600_000)
const GRADIENT = 'linear-gradient(135deg, #111827 0%, #1f2937 48%, #0f766e 100%)'
const element = (slide, i) => ({
  id: `el-${slide}-${i}`, kind: i % 3 === 0 ? 'verse' : 'text', x: (i % 4) * 24 + 1, y: Math.floor(i / 4) * 16 + 1,
  width: 22, height: 14, fontSize: 28, color: '#ffffff', align: 'center', fontWeight: 'regular',
  text: `Point ${i + 1} of slide ${slide + 1}: grace and peace`, reference: 'John 3:16', translation: 'KJV', showReference: true,
})
const deck = {
  id: 'deck-bench', title: 'Benchmark', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z',
  slides: Array.from({ length: 80 }, (_, s) => ({
    source: 'notation', verseRef: `notation-${s}`, title: `Slide ${s + 1}`, text: '',
    background: s === 0 ? { type: 'image', value: image, textTone: 'light' } : { type: 'gradient', value: GRADIENT, textTone: 'light' },
    elements: Array.from({ length: s === 0 ? 24 : 6 }, (_, i) => element(s, i)),
  })),
}

const fmt = (ms) => `${ms.toFixed(2)} ms`

/**
 * Runs in the page: drags `target` (found by selector) for 2 seconds, one
 * synthetic pointer move per frame, and returns per-frame work and intervals.
 */
const DRAG_SCRIPT = async (selector) => {
  const target = document.querySelector(selector)
  const box = target.getBoundingClientRect()
  const startX = box.left + box.width / 2
  const startY = box.top + box.height / 2
  const options = (x, y) => ({ bubbles: true, cancelable: true, pointerId: 7, isPrimary: true, clientX: x, clientY: y, button: 0 })
  target.dispatchEvent(new PointerEvent('pointerdown', options(startX, startY)))
  const work = []
  const intervals = []
  let last = null
  const started = performance.now()
  await new Promise((resolve) => {
    const frame = (now) => {
      if (last !== null) intervals.push(now - last)
      last = now
      const t = (now - started) / 2000
      if (t >= 1) return resolve()
      const x = startX + Math.sin(t * Math.PI * 4) * box.width * 1.5
      const y = startY + Math.cos(t * Math.PI * 3) * box.height * 1.5
      const before = performance.now()
      window.dispatchEvent(new PointerEvent('pointermove', options(x, y)))
      // Vue applies the change before the next frame; a forced layout after a flush measures style and layout too.
      queueMicrotask(() => {
        void document.body.offsetHeight
        work.push(performance.now() - before)
      })
      requestAnimationFrame(frame)
    }
    requestAnimationFrame(frame)
  })
  window.dispatchEvent(new PointerEvent('pointerup', options(startX, startY)))
  return { work, intervals }
}

function barePage(imageUrl, blocks) {
  return `<!doctype html><html><body style="margin:0;background:#111">
  <div id="stage" style="position:relative;width:960px;height:540px;overflow:hidden;
    background:linear-gradient(rgba(2,6,23,.36),rgba(2,6,23,.36)),url('${imageUrl}') center/cover no-repeat #020617">
  ${blocks.map((b) => `<div class="b" style="position:absolute;left:${b.x}%;top:${b.y}%;width:${b.width}%;min-height:${b.height}%;color:#fff;font:28px sans-serif;padding:13px;box-sizing:border-box">${b.text}</div>`).join('')}
  </div>
  <script>
    const moving = document.querySelector('.b')
    let start = null
    moving.addEventListener('pointerdown', (e) => { start = { x: e.clientX, y: e.clientY, left: moving.offsetLeft, top: moving.offsetTop } })
    window.addEventListener('pointermove', (e) => {
      if (!start) return
      moving.style.left = (start.left + e.clientX - start.x) + 'px'
      moving.style.top = (start.top + e.clientY - start.y) + 'px'
    })
    window.addEventListener('pointerup', () => { start = null })
  </script></body></html>`
}

function bareThumbnails(slides) {
  return `<!doctype html><html><body style="margin:0"><div id="rail" style="width:240px;height:100vh;overflow:auto"></div>
  <script>
    window.buildRail = (slides) => {
      const rail = document.getElementById('rail')
      rail.innerHTML = slides.map((s, i) => '<div style="margin:8px;border:1px solid #ccc">' + (i + 1) +
        '<div style="position:relative;aspect-ratio:16/9;overflow:hidden;background:' + s.background + '">' +
        s.blocks.map((b) => '<div style="position:absolute;left:' + b.x + '%;top:' + b.y + '%;width:' + b.width + '%;color:#fff;font-size:6px">' + b.text + '</div>').join('') +
        '</div><div>' + s.title + '</div></div>').join('')
    }
  </script></body></html>`
}

const bible = await startBibleServer({ translations: ['KJV'] })
const browser = await launchChromium()
try {
  const context = await appContext(browser, bible.baseUrl, { viewport: { width: 1366, height: 860 } })
  const page = await context.newPage()
  await signIn(page, bible.baseUrl, await bible.register(), '/')
  await page.evaluate(([key, value]) => localStorage.setItem(key, value), [STORAGE_KEY, JSON.stringify([deck])])
  await page.reload()
  await page.waitForSelector('h1')

  // ---- opening the editor ----
  const appOpen = []
  for (let round = 0; round < openRounds; round++) {
    await page.evaluate(() => { location.hash = '#/' })
    await page.waitForFunction(() => !document.querySelector('[data-notation-stage]'))
    appOpen.push(await page.evaluate(async () => {
      const started = performance.now()
      location.hash = '#/notes'
      await new Promise((resolve) => {
        const check = () => (document.querySelectorAll('[data-slide-card]').length === 80 && document.querySelector('[data-notation-stage] .o-notation-canvas')
          ? requestAnimationFrame(() => requestAnimationFrame(resolve)) : requestAnimationFrame(check))
        check()
      })
      return performance.now() - started
    }))
  }

  // ---- dragging in the editor ----
  await page.waitForSelector('[data-element-id="el-0-5"]')
  const appDrag = await page.evaluate(DRAG_SCRIPT, 'button[data-element-id="el-0-5"]')

  const bare = await context.newPage()
  const bareRail = []
  await bare.setContent(bareThumbnails([]))
  const slides = deck.slides.map((s) => ({
    title: s.title,
    background: s.background.type === 'image' ? `url('${image}') center/cover` : s.background.value,
    blocks: s.elements,
  }))
  for (let round = 0; round < openRounds; round++) {
    bareRail.push(await bare.evaluate(async (list) => {
      document.getElementById('rail').innerHTML = ''
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
      const started = performance.now()
      window.buildRail(list)
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
      return performance.now() - started
    }, slides))
  }
  await bare.setContent(barePage(image, deck.slides[0].elements))
  await bare.waitForSelector('.b')
  const bareDrag = await bare.evaluate(DRAG_SCRIPT, '.b')

  const row = (name, values) => `${name.padEnd(28)} median ${fmt(quantile(values, 0.5)).padStart(10)}   p95 ${fmt(quantile(values, 0.95)).padStart(10)}   (${values.length} samples)`
  console.log('Drag for 2 s on a slide with 24 blocks over an image background')
  console.log(row('  app work per frame', appDrag.work))
  console.log(row('  bare work per frame', bareDrag.work))
  console.log(row('  app frame interval', appDrag.intervals))
  console.log(row('  bare frame interval', bareDrag.intervals))
  console.log(`  ratio app/bare: work p95 ${(quantile(appDrag.work, 0.95) / quantile(bareDrag.work, 0.95)).toFixed(2)}x, frame p95 ${(quantile(appDrag.intervals, 0.95) / quantile(bareDrag.intervals, 0.95)).toFixed(2)}x (target 1.5x), app frame p95 ${quantile(appDrag.intervals, 0.95) <= 1000 / 60 + 1 ? 'within' : 'over'} one frame`)
  console.log('Open the editor on an 80-slide deck (rail and stage painted)')
  console.log(row('  app', appOpen))
  console.log(row('  bare 80 thumbnails', bareRail))
  console.log(`  ratio app/bare (medians): ${(quantile(appOpen, 0.5) / quantile(bareRail, 0.5)).toFixed(2)}x`)
} finally {
  await browser.close()
  await bible.stop()
}
