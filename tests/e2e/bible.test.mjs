// Reading the Bible in the real host with no server to reach: the verses come
// from the local database, filled beforehand with the King James Version and
// the World English Bible by the importer. The user is signed in from the
// device's offline copy, as after losing the connection.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { copyFileSync, mkdirSync } from 'node:fs'
import path from 'node:path'
import { IDENTIFIER, makeDataHome, startHost, removeDataHome } from './support/native-host.mjs'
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
    // The button stays disabled until the chapter has finished loading.
    ;(await waitFor(() => document.querySelector('button[aria-label="Next chapter"]:not([disabled])'), 'Next chapter to be enabled')).click()
    await waitFor(() => label() === 'John 2' && verseText(1), 'John 2')
    ;(await waitFor(() => document.querySelector('button[aria-label="Next chapter"]:not([disabled])'), 'Next chapter to be enabled')).click()
    await waitFor(() => label() === 'John 3' && verseText(36), 'John 3')
    return { verse16: verseText(16), count: document.querySelectorAll('.chapter-verse').length }`)
}

// A data directory whose verse store holds both translations.
async function dataHomeWithVerses() {
  const versesDb = await sharedBibleDb(['KJV', 'WEB'])
  const dataHome = makeDataHome()
  mkdirSync(path.join(dataHome, IDENTIFIER), { recursive: true })
  copyFileSync(versesDb, path.join(dataHome, IDENTIFIER, 'orlavex_local.db'))
  return dataHome
}

// Signs the reader in from the device's offline copy and opens the Bible.
async function signInOffline(host) {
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
}

// The test host points the page at an address where nothing listens.
test('reads John 3 from the local database with the server stopped, in either translation', async () => {
  const dataHome = await dataHomeWithVerses()
  const host = await startHost({ dataHome })
  try {
    await signInOffline(host)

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
    removeDataHome(dataHome)
  }
})

// The reader's week in the host, against the local verse store only: jump to
// a chapter, search the whole Bible, change translation, read two side by
// side, save a verse, and come back after a restart to where they stopped.
test('opens Psalm 119 in two clicks, finds "faith" across the Bible, reads KJV beside WEB, saves a verse and lands there again after a restart', async () => {
  const dataHome = await dataHomeWithVerses()
  let host = await startHost({ dataHome })
  try {
    await signInOffline(host)

    // Two clicks: the book's chapter count, then the chapter.
    const psalm = await host.eval(`${WAIT}
      clickLabel('Chapters of Psalms: 150')
      ;(await waitFor(() => document.querySelector('button[aria-label="Psalms 119"]'), 'the chapter picker')).click()
      await waitFor(() => label() === 'Psalms 119' && verseText(176), 'Psalms 119')
      return { count: document.querySelectorAll('.chapter-verse').length, verse105: verseText(105) }`)
    assert.equal(psalm.count, 176)
    assert.match(psalm.verse105, /Thy word is a lamp unto my feet/)

    // The search panel lists what the host's own search command answers,
    // from all over the Bible, not only the open chapter.
    const search = await host.eval(`${WAIT}
      clickLabel('Search Bible')
      const box = await waitFor(() => document.querySelector('input[aria-label="Search Bible"]'), 'the search box')
      box.value = 'faith'
      box.dispatchEvent(new Event('input'))
      await waitFor(() => document.querySelectorAll('.search-panel__result').length === 200, '200 results')
      const shown = [...document.querySelectorAll('.search-panel__ref')].map((r) => r.textContent)
      const answered = await bridge.invoke('search_verses', { query: 'faith', translation: 'KJV' })
      clickLabel('Search Bible')
      return {
        shown,
        answered: answered.length,
        fetched: performance.getEntriesByType('resource').map((e) => e.name).filter((n) => n.includes('/bible/')),
      }`)
    assert.equal(search.shown[0], 'Numbers 12:7') // the first verse with "faith" (in "faithful") in Bible order
    for (const ref of ['Habakkuk 2:4', 'Romans 1:17']) assert.ok(search.shown.includes(ref), `${ref} in ${search.shown.join(', ')}`)
    const books = new Set(search.shown.map((ref) => ref.replace(/ \d+:\d+$/, '')))
    assert.ok(books.size > 20, [...books].join(', '))
    assert.equal(search.answered, search.shown.length)
    assert.deepEqual(search.fetched, [])

    // WEB from the translation picker: Acts 8 without verse 37, which WEB leaves out.
    const acts = await host.eval(`${WAIT}
      const translation = () => document.querySelector('select[aria-label="Translation"]')
      const choose = (id) => {
        translation().value = id
        translation().dispatchEvent(new Event('change', { bubbles: true }))
      }
      clickBook('Acts')
      await waitFor(() => label() === 'Acts 1' && verseText(1), 'Acts 1')
      clickLabel('Chapters of Acts: 28')
      ;(await waitFor(() => document.querySelector('button[aria-label="Acts 8"]'), 'the chapter picker')).click()
      await waitFor(() => label() === 'Acts 8' && verseText(37), 'Acts 8 in KJV')
      choose('web')
      await waitFor(() => verseText(36) && !verseText(37), 'Acts 8 in WEB')
      const web = { verse36: verseText(36), stored: JSON.parse(localStorage.getItem('orlavex:bible-last-place:${USER.id}')).translationId }
      choose('kjv')
      await waitFor(() => verseText(37), 'Acts 8 in KJV again')
      clickLabel('Read side by side with WEB')
      await waitFor(() => document.querySelector('.chapter-text__grid'), 'the side by side grid')
      const row = (n) => document.querySelector('.chapter-text__grid [data-verse="' + n + '"][data-side="left"]')?.closest('.chapter-text__row')?.textContent
      await waitFor(() => row(38), 'the rows')
      // The column labels stay at the top of the reading area over the text scrolling under them.
      const area = document.querySelector('.bible-view__chapter')
      area.scrollTop = area.scrollHeight / 2
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
      const head = document.querySelector('.chapter-text__row--head').getBoundingClientRect()
      const onTop = document.elementFromPoint(head.left + 4, head.top + head.height / 2)?.closest('.chapter-text__row--head')
      const side = { row37: row(37), row38: row(38), labelsFromTop: Math.round(head.top - area.getBoundingClientRect().top), labelsOnTop: !!onTop }
      return { web, side }`)
    if (screens) await host.snapshot(path.join(screens, 'native-reader-side-by-side.png'))
    await host.eval(`${WAIT}
      clickLabel('Hide side by side')
      await waitFor(() => !document.querySelector('.chapter-text__grid'), 'one column again')
      return true`)
    assert.match(acts.web.verse36, /Behold, here is water/)
    assert.equal(acts.web.stored, 'web')
    assert.match(acts.side.row37, /Not in WEB/)
    assert.match(acts.side.row38, /commanded the chariot to stand still.*commanded the chariot to stand still/s)
    assert.deepEqual([acts.side.labelsFromTop, acts.side.labelsOnTop], [0, true])

    // Save a verse from its menu, read on elsewhere, and find it in the panel.
    const saved = await host.eval(`${WAIT}
      const verse = document.querySelector('.chapter-verse[data-verse="35"]')
      const box = verse.getBoundingClientRect()
      verse.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 20, clientY: box.top + 5 }))
      const save = await waitFor(() => [...document.querySelectorAll('.o-context-menu [role="menuitem"]')].find((b) => b.textContent.trim() === 'Save verse'), 'the verse menu')
      save.click()
      await waitFor(() => document.body.innerText.includes('Saved Acts 8:35'), 'the saved notice')
      clickBook('Genesis')
      await waitFor(() => label() === 'Genesis 1' && verseText(1), 'Genesis 1')
      clickLabel('Saved & notes')
      const item = await waitFor(() => [...document.querySelectorAll('.saved-panel__item')].find((i) => i.textContent.includes('Acts 8:35')), 'the saved verse in the panel')
      item.click()
      await waitFor(() => label() === 'Acts 8' && document.querySelector('.chapter-verse.is-selected[data-verse="35"]'), 'Acts 8:35 from the panel')
      // The place is stored as the page settles; the restart below must find it.
      const place = await waitFor(() => {
        const stored = JSON.parse(localStorage.getItem('orlavex:bible-last-place:${USER.id}') ?? 'null')
        return stored && stored.book === 'ACT' && stored.chapter === 8 && stored.verse !== null ? stored : null
      }, 'the stored place')
      return { text: item.textContent, place }`)
    assert.match(saved.text, /Acts 8:35/)
    assert.match(saved.text, /began at the same scripture, and preached unto him Jesus/)
    if (screens) await host.snapshot(path.join(screens, 'native-reader-saved.png'))

    // A restart with the same data directory. With no server to reach the
    // start page asks for a sign-in; the Bible stays open offline and reopens
    // at the same chapter, with the saved verse still in the panel.
    await host.stop()
    host = await startHost({ dataHome })
    await host.waitFor(`return location.hash.startsWith('#/login') && !!document.querySelector('#login-email')`, { timeoutMs: 30000 })
    const again = await host.eval(`${WAIT}
      location.hash = '#/bible'
      await waitFor(() => label() === 'Acts 8' && verseText(35), 'Acts 8 after the restart')
      // The verse that was at the top of the page is on the page again, and the place stays put.
      await new Promise((resolve) => setTimeout(resolve, 300))
      const area = document.querySelector('.bible-view__chapter').getBoundingClientRect()
      const line = document.querySelector('.chapter-verse[data-verse="${saved.place.verse}"]').getClientRects()[0]
      const placeTop = Math.round(line.top - area.top)
      const placeShown = placeTop >= 0 && line.bottom <= area.bottom
      const storedVerse = JSON.parse(localStorage.getItem('orlavex:bible-last-place:${USER.id}')).verse
      clickLabel('Saved & notes')
      await waitFor(() => document.querySelector('.saved-panel__item'), 'the saved verses')
      return {
        placeTop,
        placeShown,
        storedVerse,
        translation: document.querySelector('select[aria-label="Translation"]').value,
        saved: [...document.querySelectorAll('.saved-panel__item .saved-panel__ref')].map((r) => r.textContent.trim()),
      }`)
    assert.equal(again.translation, saved.place.translationId)
    assert.equal(again.storedVerse, saved.place.verse)
    assert.ok(again.placeShown, `verse ${saved.place.verse} is ${again.placeTop} px below the top`)
    assert.ok(again.saved.some((ref) => ref.startsWith('Acts 8:35')), again.saved.join(', '))
  } finally {
    await host.eval(`await window.__ORLAVEX_INTERNALS__.invoke('delete_stored_refresh_token'); return true`).catch(() => {})
    await host.stop()
    removeDataHome(dataHome)
  }
})
