#!/usr/bin/env node
// Reader benchmark, in Chromium against the companion server with the KJV:
//   1. choosing Psalms 119 (176 verses) until the chapter is painted;
//   2. a keystroke in the search box until the results for "love" in the
//      open chapter are painted (this includes the reader's 250 ms typing
//      pause, which the bare page keeps too).
// Each is measured side by side with a bare page of the same origin that
// fetches the same passage and renders the same verses with plain DOM calls,
// and printed as a ratio. Times are taken inside each page with its own
// clock: from the click or keystroke to the first frame after the DOM shows
// the result.
// Usage: node bench/reader/run.mjs [samples]   (see run.sh)
import path from 'node:path'
import { fileURLToPath } from 'node:url'

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const { appContext, launchChromium, signIn, startBibleServer } = await import(path.join(root, 'web/e2e/support/app.mjs'))

const samples = Number(process.argv[2] ?? 15)
const coldSamples = Math.max(3, Math.round(samples / 3))

// Helpers defined in both pages: wait for a DOM condition, then for the next frame to be painted.
const PAGE_HELPERS = `
  window.__whenPainted = (check) => new Promise((resolve) => {
    const done = () => requestAnimationFrame(() => setTimeout(() => resolve(performance.now()), 0))
    if (check()) return done()
    const observer = new MutationObserver(() => {
      if (!check()) return
      observer.disconnect()
      done()
    })
    observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true })
  })
`

// The bare page: one passage fetched from the same endpoint, verses as spans
// with superscript numbers, and a filter box with the same typing pause.
const BARE_PAGE = `<!doctype html><html><head><meta charset="utf-8"><style>
  body { font: 17px Georgia, serif; margin: 24px auto; max-width: 640px; line-height: 1.85 }
  sup { font: 600 10px sans-serif; color: #3b6bff }
</style></head><body>
  <button id="open">Psalms 119</button> <input id="box" type="search">
  <h1 id="label"></h1><p id="chapter"></p><ul id="results"></ul>
  <script>
    ${PAGE_HELPERS}
    const cache = new Map()
    let verses = []
    async function load(passage, useCache) {
      if (useCache && cache.has(passage)) return cache.get(passage)
      const response = await fetch('/bible/' + passage + '?translation=kjv', { cache: 'no-store' })
      const body = await response.json()
      const list = body.verses.map((v) => ({ book: v.book_name, chapter: v.chapter, verse: v.verse, text: v.text.trim() }))
      cache.set(passage, list)
      return list
    }
    window.openChapter = async (passage, label, useCache) => {
      verses = await load(passage, useCache)
      const paragraph = document.getElementById('chapter')
      const parts = []
      for (const v of verses) {
        const span = document.createElement('span')
        const sup = document.createElement('sup')
        sup.textContent = v.verse
        span.append(sup, v.text)
        parts.push(span, ' ')
      }
      paragraph.replaceChildren(...parts)
      document.getElementById('label').textContent = label
    }
    window.clearChapter = () => {
      document.getElementById('chapter').replaceChildren()
      document.getElementById('label').textContent = ''
    }
    let timer = null
    document.getElementById('box').addEventListener('input', (event) => {
      clearTimeout(timer)
      const query = event.target.value.trim().toLowerCase()
      timer = setTimeout(() => {
        const list = document.getElementById('results')
        const hits = query ? verses.filter((v) => v.text.toLowerCase().includes(query)) : []
        list.replaceChildren(...hits.map((v) => {
          const item = document.createElement('li')
          item.textContent = v.book + ' ' + v.chapter + ':' + v.verse + ' ' + v.text
          return item
        }))
      }, 250)
    })
  </script>
</body></html>`

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

const bible = await startBibleServer({ translations: ['KJV'] })
const browser = await launchChromium()
try {
  const context = await appContext(browser, bible.baseUrl, { viewport: { width: 1366, height: 860 } })
  await context.addInitScript(PAGE_HELPERS)
  await context.route(`${bible.baseUrl}/__bare.html`, (route) =>
    route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: BARE_PAGE }),
  )
  const app = await context.newPage()
  await signIn(app, bible.baseUrl, await bible.register())
  await app.locator('.chapter-text').waitFor()
  const bare = await context.newPage()
  await bare.goto(`${bible.baseUrl}/__bare.html`)

  // The app: open Psalms 118 through the search, then step to 119 and back.
  async function appToPsalm118() {
    await app.getByRole('button', { name: 'Search Bible' }).click()
    await app.getByRole('searchbox', { name: 'Search Bible' }).fill('Psalm 118')
    await app.locator('.search-panel__result').first().click()
    await app.waitForFunction(() => document.querySelector('.chapter-bar__label')?.textContent === 'Psalms 118' &&
      document.querySelectorAll('.chapter-verse').length === 29)
  }
  // A page in the background has its timers and frames throttled, so each
  // measurement first brings its page to the front.
  const appStepTo119 = async () => { await app.bringToFront(); return app.evaluate(async () => {
    const start = performance.now()
    document.querySelector('button[aria-label="Next chapter"]').click()
    const end = await window.__whenPainted(() =>
      document.querySelector('.chapter-bar__label')?.textContent === 'Psalms 119' &&
      document.querySelectorAll('.chapter-verse').length === 176)
    return end - start
  }) }
  const appStepBack = () => app.evaluate(async () => {
    document.querySelector('button[aria-label="Previous chapter"]').click()
    await window.__whenPainted(() => document.querySelectorAll('.chapter-verse').length === 29)
  })
  const bareOpen119 = async (useCache) => { await bare.bringToFront(); return bare.evaluate(async (cached) => {
    window.clearChapter()
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))
    const start = performance.now()
    window.openChapter('psalms+119', 'Psalms 119', cached)
    const end = await window.__whenPainted(() => document.getElementById('chapter').childElementCount === 176)
    return end - start
  }, useCache) }

  // Cold: the chapter comes from the server (a fresh app page has an empty chapter cache).
  const cold = { app: [], bare: [] }
  for (let i = 0; i < coldSamples; i++) {
    await app.bringToFront()
    if (i > 0) {
      await app.reload()
      await app.locator('.chapter-text').waitFor()
    }
    await appToPsalm118()
    cold.app.push(await appStepTo119())
    cold.bare.push(await bareOpen119(false))
  }

  // Warm: the app serves the chapter from its cache, the bare page from its own copy.
  const warm = { app: [], bare: [] }
  for (let i = 0; i < samples; i++) {
    await app.bringToFront()
    await appStepBack()
    warm.app.push(await appStepTo119())
    warm.bare.push(await bareOpen119(true))
  }

  // Search: Psalms 119 is open in both.
  await app.getByRole('button', { name: 'Search Bible' }).click()
  const box = app.getByRole('searchbox', { name: 'Search Bible' })
  await box.waitFor()
  const search = { app: [], bare: [] }
  let hitCount = 0
  for (let i = 0; i < samples; i++) {
    await app.bringToFront()
    await box.fill('')
    await app.waitForFunction(() => document.querySelectorAll('.search-panel__result').length === 0)
    const appResult = await app.evaluate(async () => {
      const input = document.querySelector('input[aria-label="Search Bible"]')
      const start = performance.now()
      input.value = 'love'
      input.dispatchEvent(new Event('input', { bubbles: true }))
      const end = await window.__whenPainted(() => document.querySelectorAll('.search-panel__result').length > 0)
      return [end - start, document.querySelectorAll('.search-panel__result').length]
    })
    search.app.push(appResult[0])
    hitCount = appResult[1]
    await bare.bringToFront()
    search.bare.push(await bare.evaluate(async () => {
      const input = document.getElementById('box')
      input.value = ''
      input.dispatchEvent(new Event('input'))
      await new Promise((r) => setTimeout(r, 300))
      const start = performance.now()
      input.value = 'love'
      input.dispatchEvent(new Event('input'))
      const end = await window.__whenPainted(() => document.getElementById('results').childElementCount > 0)
      return end - start
    }))
  }
  const bareHits = await bare.evaluate(() => document.getElementById('results').childElementCount)
  if (bareHits !== hitCount) throw new Error(`the pages disagree on the results: app ${hitCount}, bare ${bareHits}`)

  const line = (name, pair, count) => {
    const a = median(pair.app)
    const b = median(pair.bare)
    console.log(`  ${name.padEnd(46)} app ${a.toFixed(1).padStart(7)} ms   bare ${b.toFixed(1).padStart(7)} ms   ratio ${(a / b).toFixed(2)}  (median of ${count})`)
  }
  console.log('Bible reader in Chromium against the companion server (KJV):')
  line('choose Psalms 119 -> painted, from the server', cold, coldSamples)
  line('choose Psalms 119 -> painted, cached chapter', warm, samples)
  line(`keystroke -> ${hitCount} results for "love" (250 ms pause)`, search, samples)
  const searchWork = { app: search.app.map((t) => t - 250), bare: search.bare.map((t) => t - 250) }
  line('  the same without the typing pause', searchWork, samples)
} finally {
  await browser.close()
  await bible.stop()
}
