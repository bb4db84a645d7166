// Reading the Bible in the real host with no server to reach: the verses come
// from the local database, filled beforehand with the King James Version and
// the World English Bible by the importer. The user is signed in from the
// device's offline copy, as after losing the connection.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { copyFileSync, mkdirSync, rmSync } from 'node:fs'
import path from 'node:path'
import { IDENTIFIER, makeDataHome, startHost } from './support/native-host.mjs'
import { PAGE_HELPERS } from './support/page.mjs'
import { sharedBibleDb } from '../../web/e2e/support/app.mjs'

const screens = process.env.ORLAVEX_SCREENS_DIR

const USER = {
  id: '2b6f0e6c-3d1a-4c8e-9f5b-7a2d1e4c6b80',
  email: 'reader@example.org',
  displayName: 'Ruth Reader',
  role: 'Member',
  createdAt: '2024-01-07T09:00:00Z',
  isActive: true,
  isEmailVerified: true,
  churchId: null,
}

// Runs in the page: reading the chapter and using the reader's controls.
const WAIT = `${PAGE_HELPERS}
  const label = () => document.querySelector('.chapter-bar__label')?.textContent
  const verseText = (n) => document.querySelector('.chapter-verse[data-verse="' + n + '"]')?.textContent
  const clickBook = (name) => [...document.querySelectorAll('.book-rail__book')]
    .find((b) => b.querySelector('.book-rail__name').textContent === name).click()
  const clickLabel = (name) => document.querySelector('button[aria-label="' + name + '"]').click()
`

async function openJohn3(host) {
  return host.eval(`${WAIT}
    await waitFor(() => document.querySelector('.chapter-text'), 'the first chapter')
    clickBook('John')
    await waitFor(() => label() === 'John 1' && verseText(1), 'John 1')
    clickLabel('Next chapter')
    await waitFor(() => label() === 'John 2' && verseText(1), 'John 2')
    clickLabel('Next chapter')
    await waitFor(() => label() === 'John 3' && verseText(36), 'John 3')
    return { verse16: verseText(16), count: document.querySelectorAll('.chapter-verse').length }`)
}

// The test host points the page at an address where nothing listens.
test('reads John 3 from the local database with the server stopped, in either translation', async () => {
  const versesDb = await sharedBibleDb(['KJV', 'WEB'])
  const dataHome = makeDataHome()
  mkdirSync(path.join(dataHome, IDENTIFIER), { recursive: true })
  copyFileSync(versesDb, path.join(dataHome, IDENTIFIER, 'orlavex_local.db'))
  const host = await startHost({ dataHome })
  try {
    // A fresh install settles on the sign-in screen. Wait for it: until then
    // the page's router may still redirect and rewrite the address under the
    // reload below.
    await host.waitFor(`return location.hash.startsWith('#/login') && !!document.querySelector('#login-email')`, { timeoutMs: 30000 })
    // A session of this device whose server cannot be reached.
    await host.eval(`
      await window.__ORLAVEX_INTERNALS__.invoke('set_stored_refresh_token', { token: 'refresh-from-last-week' })
      localStorage.setItem('orlavex:session', '1')
      localStorage.setItem('orlavex:offline-user', JSON.stringify({
        schemaVersion: 1, cachedAt: '2024-05-01T08:00:00Z', user: ${JSON.stringify(USER)} }))
      // Without a hash change the old page's router stays still, so it can't
      // run a sign-in check of its own while the reload starts.
      history.replaceState(null, '', '#/bible')
      window.__oldPage = true  // gone once the reload has really happened
      setTimeout(() => location.reload(), 0)
      return true`)
    await host.waitFor(`return !window.__oldPage && !!document.querySelector('.chapter-text')`, { timeoutMs: 30000 })

    const kjv = await openJohn3(host)
    assert.equal(kjv.count, 36)
    assert.match(kjv.verse16, /^16For God so loved the world, that he gave his only begotten Son/)

    // Nothing was fetched from the web: every verse came through the bridge.
    const fetched = await host.eval(`return performance.getEntriesByType('resource').map((e) => e.name).filter((n) => n.includes('/bible/'))`)
    assert.deepEqual(fetched, [])

    // Searching by words is answered by the local store.
    const hits = await host.eval(`${WAIT}
      clickLabel('Search Bible')
      const box = await waitFor(() => document.querySelector('input[aria-label="Search Bible"]'), 'the search box')
      box.value = 'begotten Son'
      box.dispatchEvent(new Event('input'))
      await waitFor(() => document.querySelectorAll('.search-panel__result').length > 0, 'results')
      return [...document.querySelectorAll('.search-panel__ref')].map((r) => r.textContent)`)
    assert.ok(hits.includes('John 3:16'), hits.join(', '))
    assert.ok(hits.includes('1 John 4:9'), hits.join(', '))

    // A highlight for this user.
    const highlight = await host.eval(`${WAIT}
      clickLabel('Search Bible')
      const verse = document.querySelector('.chapter-verse[data-verse="16"]')
      const box = verse.getBoundingClientRect()
      verse.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 20, clientY: box.top + 5 }))
      const swatch = await waitFor(() => document.querySelector('.o-context-menu button[aria-label="Yellow"]'), 'the verse menu')
      swatch.click()
      await waitFor(() => !document.querySelector('.o-context-menu'), 'the menu to close')
      // The colour fades in.
      await waitFor(() => getComputedStyle(verse).backgroundColor === 'rgba(250, 204, 21, 0.3)', 'the highlight')
      return {
        painted: getComputedStyle(verse).backgroundColor,
        stored: JSON.parse(localStorage.getItem('orlavex:verse-annotations:${USER.id}')).highlights,
      }`)
    assert.deepEqual(highlight, { painted: 'rgba(250, 204, 21, 0.3)', stored: { 'John.3.16': 'yellow' } })
    if (screens) await host.snapshot(path.join(screens, 'native-reader-kjv.png'))

    // The default translation changed in storage: the next chapter comes in it.
    await host.eval(`
      const prefs = JSON.parse(localStorage.getItem('orlavex:bible-preferences') ?? '{}')
      localStorage.setItem('orlavex:bible-preferences', JSON.stringify({ ...prefs, defaultTranslationId: 'web' }))
      window.__oldPage = true  // gone once the reload has really happened
      setTimeout(() => location.reload(), 0)
      return true`)
    await host.waitFor(`return !window.__oldPage && !!document.querySelector('.chapter-text')`, { timeoutMs: 30000 })
    const web = await openJohn3(host)
    assert.match(web.verse16, /^16For God so loved the world, that he gave his only born Son/)
    // The highlight fades in again after the reload; read it once it has settled.
    const stillHighlighted = await host.eval(`${WAIT}
      const verse = document.querySelector('.chapter-verse[data-verse="16"]')
      await waitFor(() => getComputedStyle(verse).backgroundColor === 'rgba(250, 204, 21, 0.3)', 'the highlight after the reload').catch(() => {})
      return getComputedStyle(verse).backgroundColor`)
    assert.equal(stillHighlighted, 'rgba(250, 204, 21, 0.3)')
    if (screens) await host.snapshot(path.join(screens, 'native-reader-web.png'))
  } finally {
    await host.stop()
    rmSync(dataHome, { recursive: true, force: true })
  }
})
