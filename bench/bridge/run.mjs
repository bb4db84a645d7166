#!/usr/bin/env node
// Bridge benchmark: round trip of native commands called from the page of the
// real host. The page's clock is coarse, so each figure is the mean of a batch
// of sequential calls, and the median over batches is printed; the cheapest
// command (an empty note list) shows what the bridge itself costs.
// Run under a display (see run.sh).
// Usage: node bench/bridge/run.mjs [database-with-verses]
import { copyFileSync, mkdirSync, rmSync } from 'node:fs'
import path from 'node:path'
import { IDENTIFIER, makeDataHome, startHost } from '../../tests/e2e/support/native-host.mjs'

const versesDb = process.argv[2]
const dataHome = makeDataHome()
if (versesDb) {
  mkdirSync(path.join(dataHome, IDENTIFIER), { recursive: true })
  copyFileSync(versesDb, path.join(dataHome, IDENTIFIER, 'orlavex_local.db'))
}
const host = await startHost({ dataHome })

const calls = [
  ['list_local_notes', {}],
  ['load_local_note', { id: 'absent' }],
]
if (versesDb) {
  calls.push(
    ['get_verse', { book: 'JHN', chapter: 3, verse: 16, translation: 'KJV' }],
    ['get_chapter', { book: 'JHN', chapter: 3, translation: 'KJV' }],
    ['get_chapter', { book: 'PSA', chapter: 119, translation: 'KJV' }],
    ['get_book_list', {}],
    ['search_verses', { query: 'love', translation: 'KJV' }],
  )
}

try {
  const results = await host.eval(`
    const bridge = window.__ORLAVEX_INTERNALS__
    const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)]
    const time = async (fn, batch) => {
      for (let i = 0; i < 5; i++) await fn()
      const means = []
      for (let b = 0; b < 7; b++) {
        const t = performance.now()
        for (let i = 0; i < batch; i++) await fn()
        means.push((performance.now() - t) / batch)
      }
      return median(means)
    }
    const out = []
    for (const [name, args] of ${JSON.stringify(calls)}) {
      let size = 0
      const ms = await time(async () => { const v = await bridge.invoke(name, args); size = JSON.stringify(v).length }, 50)
      out.push([name + ' ' + JSON.stringify(args), ms, size])
    }
    return out`)
  console.log('round trip through the bridge (ms per call; median of 7 batches of 50):')
  for (const [name, ms, size] of results) {
    console.log(`  ${ms.toFixed(3).padStart(8)}  ${name}${size === null ? '' : `  (${size} bytes of JSON)`}`)
  }
} finally {
  await host.stop()
  rmSync(dataHome, { recursive: true, force: true })
}
