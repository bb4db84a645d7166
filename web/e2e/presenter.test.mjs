// The presenter in Chromium against the real companion server, as an
// operator uses it without the desktop app: a control tab and a display tab
// that follows it over the broadcast channel, and the in-page overlay that
// "Open display" falls back to. Needs build/server/orlavex-server and
// build/tools/import/orlavex-import.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { launchChromium, openAppPage, signIn, startBibleServer, watchProblems } from './support/app.mjs'

let bible
let browser

before(async () => {
  bible = await startBibleServer({ translations: ['KJV'] })
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await bible?.stop()
})

async function openPresenter() {
  const { context, page, problems } = await openAppPage(browser, bible.baseUrl, { viewport: { width: 1366, height: 860 } })
  await signIn(page, bible.baseUrl, await bible.register(), '/presenter')
  await page.getByRole('heading', { name: 'Presenter' }).waitFor()
  return { context, page, problems }
}

async function loadJohn3(page) {
  await page.getByRole('button', { name: /^John\s*21 ch$/ }).click()
  await page.getByRole('button', { name: 'Chapter 3', exact: true }).click()
  await page.getByText('36 verses · tap to jump').waitFor()
}

/** Waits until the display tab shows the slide `ref` (or the given state) and returns its text. */
async function displayShows(display, { ref, state = 'slide' }) {
  const root = display.locator(`#presenter-display-root[data-display-state="${state}"]${ref ? `[data-current-ref="${ref}"]` : ''}`)
  await root.waitFor({ timeout: 5000 })
  if (state !== 'slide') return null
  // Scoped to the slide asked for, so a frame of the one before is never read.
  return display.locator(`[data-slide-ref="${ref}"] [data-presenter-slide-text]`).textContent()
}

describe('presenting in a browser', () => {
  it('keeps a display tab in step with the control tab: load, step, jump, blank', async () => {
    const { context, page, problems } = await openPresenter()
    await loadJohn3(page)

    // Opened after the chapter was loaded: its ready signal brings the state.
    const display = await context.newPage()
    watchProblems(display, problems)
    await display.goto(`${bible.baseUrl}/#/presenter-display`)
    assert.match(await displayShows(display, { ref: 'John.3.1' }), /^There was a man of the Pharisees, named Nicodemus/)
    assert.equal(await display.locator('[data-presenter-slide-reference]').textContent(), 'John 3:1')

    await page.getByRole('button', { name: 'Next', exact: true }).click()
    assert.match(await displayShows(display, { ref: 'John.3.2' }), /^The same came to Jesus by night/)

    await page.locator('.scripture-library__verse[data-verse-index="15"]').click()
    assert.match(await displayShows(display, { ref: 'John.3.16' }), /^For God so loved the world/)
    assert.equal(await page.locator('[data-presenter-position]').textContent(), '16 / 36')

    await page.getByRole('button', { name: 'Blank', exact: true }).click()
    await displayShows(display, { state: 'blanked' })
    assert.equal(await display.locator('#presenter-display-root').evaluate((el) => getComputedStyle(el).backgroundColor), 'rgb(0, 0, 0)')
    await page.getByText('Screen blanked').waitFor()
    await page.getByRole('button', { name: 'Show', exact: true }).click()
    await displayShows(display, { ref: 'John.3.16' })

    // Keys in the display tab move only that tab; the control tab's next change brings it back in line.
    await display.keyboard.press('ArrowRight')
    await displayShows(display, { ref: 'John.3.17' })
    assert.equal(await page.locator('[data-presenter-position]').textContent(), '16 / 36')
    await page.getByRole('button', { name: 'Prev', exact: true }).click()
    await displayShows(display, { ref: 'John.3.15' })

    assert.deepEqual(problems, [])
    await context.close()
  })

  it('changes the theme, text size and reference of an open display tab live, as the preview shows them', async () => {
    const { context, page, problems } = await openPresenter()
    await loadJohn3(page)
    const display = await context.newPage()
    watchProblems(display, problems)
    await display.goto(`${bible.baseUrl}/#/presenter-display`)
    await displayShows(display, { ref: 'John.3.1' })
    const root = display.locator('#presenter-display-root')
    assert.equal(await root.evaluate((el) => getComputedStyle(el).backgroundColor), 'rgb(0, 0, 0)')
    const textSize = () => display.locator('[data-presenter-slide-text]').evaluate((el) => parseFloat(getComputedStyle(el).fontSize))
    const before = await textSize()

    await page.getByRole('button', { name: 'Navy', exact: true }).click()
    await display.locator('#presenter-display-root[data-presenter-background="navy"]').waitFor({ timeout: 5000 })
    assert.equal(await root.evaluate((el) => getComputedStyle(el).backgroundColor), 'rgb(2, 6, 23)')
    // The preview on the control tab shows the same background.
    assert.equal(await page.locator('[data-presenter-preview]').first().evaluate((el) => getComputedStyle(el).backgroundColor), 'rgb(2, 6, 23)')

    await page.getByRole('button', { name: 'Auditorium', exact: true }).click()
    await display.locator('#presenter-display-root[data-presenter-font-scale="auditorium"]').waitFor({ timeout: 5000 })
    assert.ok((await textSize()) > before, 'the text grew with the text size')

    await page.getByRole('checkbox', { name: 'Show reference' }).click()
    await display.locator('[data-presenter-slide-reference]').waitFor({ state: 'detached', timeout: 5000 })

    // Still in step afterwards, and the change was not only for the slide on screen.
    await page.getByRole('button', { name: 'Next', exact: true }).click()
    await displayShows(display, { ref: 'John.3.2' })
    assert.equal(await display.locator('[data-presenter-slide-reference]').count(), 0)
    assert.equal(await root.evaluate((el) => getComputedStyle(el).backgroundColor), 'rgb(2, 6, 23)')
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('opens the overlay with a notice, and steps, blanks and closes it from the keyboard', async () => {
    const { context, page, problems } = await openPresenter()
    await loadJohn3(page)
    await page.getByRole('button', { name: 'Open display' }).click()
    await page.getByText('Monitor selection is only available in the desktop app. Using fullscreen overlay.').waitFor()
    const overlay = page.locator('[data-presenter-overlay]')
    await overlay.waitFor()
    const text = overlay.locator('[data-presenter-slide-text]')
    const slideText = (ref) => overlay.locator(`[data-slide-ref="${ref}"] [data-presenter-slide-text]`).textContent()
    assert.match(await slideText('John.3.1'), /^There was a man of the Pharisees/)

    await page.keyboard.press('ArrowRight')
    assert.match(await slideText('John.3.2'), /^The same came to Jesus by night/)
    await overlay.getByText('2 / 36').waitFor()
    await page.keyboard.press('Space')
    await overlay.getByText('3 / 36').waitFor()
    await page.keyboard.press('ArrowLeft')
    await overlay.getByText('2 / 36').waitFor()

    await page.keyboard.press('b')
    await overlay.getByRole('button', { name: 'BLANKED — click to show' }).waitFor()
    await text.waitFor({ state: 'detached' })
    await page.keyboard.press('ArrowRight') // the first step after a blank brings the same slide back
    assert.match(await slideText('John.3.2'), /^The same came to Jesus by night/)

    // Clicking the badge shows the slide that was blanked, never the next one.
    await page.keyboard.press('b')
    await overlay.getByRole('button', { name: 'BLANKED — click to show' }).click()
    assert.match(await slideText('John.3.2'), /^The same came to Jesus by night/)
    await overlay.getByText('2 / 36').waitFor()
    assert.equal(await overlay.getByRole('button', { name: 'BLANKED — click to show' }).count(), 0)

    await page.keyboard.press('Escape')
    await overlay.waitFor({ state: 'detached' })
    assert.equal(await page.getByRole('button', { name: 'Close display' }).count(), 0)
    assert.equal(await page.evaluate(() => document.fullscreenElement), null)
    assert.deepEqual(problems, [])
    await context.close()
  })
})
