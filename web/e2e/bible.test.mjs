// The Bible reader in Chromium against the real companion server, whose
// passage and search endpoints serve the King James Version and the World
// English Bible from an imported database.
// Needs build/server/orlavex-server and build/tools/import/orlavex-import.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { appContext, launchChromium, signIn, startBibleServer } from './support/app.mjs'

let bible
let browser

before(async () => {
  bible = await startBibleServer({ translations: ['KJV', 'WEB'] })
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await bible?.stop()
})

async function openSignedIn({ viewport = { width: 1366, height: 860 }, colorScheme = 'light' } = {}) {
  const context = await appContext(browser, bible.baseUrl, { viewport, colorScheme })
  const page = await context.newPage()
  const problems = []
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
  page.on('console', (message) => {
    // A passage the server does not have is a 404 on the wire, which the browser logs.
    if (message.type() === 'error' && !message.text().includes('status of 404')) problems.push(`console: ${message.text()}`)
  })
  const account = await bible.register()
  await signIn(page, bible.baseUrl, account)
  await page.locator('.chapter-text').waitFor()
  return { page, context, problems, account }
}

const chapterLabel = (page) => page.locator('.chapter-bar__label').textContent()

/** Waits until a verse shows `color` behind it (the colour fades in). */
function highlightOf(page, number, color) {
  return page.waitForFunction(
    ([n, c]) => getComputedStyle(document.querySelector(`.chapter-verse[data-verse="${n}"]`)).backgroundColor === c,
    [number, color],
  )
}
const verse = (page, number) => page.locator(`.chapter-verse[data-verse="${number}"]`)

async function openBook(page, name) {
  await page.locator('.book-rail__book', { has: page.locator('.book-rail__name', { hasText: new RegExp(`^${name}$`) }) }).click()
  await page.waitForFunction((label) => document.querySelector('.chapter-bar__label')?.textContent === label, `${name} 1`)
  await page.locator('.chapter-text').waitFor()
}

describe('reading in a browser', () => {
  it('opens John 3 and finds verses by reference, by chapter and by words', async () => {
    const { page, context, problems } = await openSignedIn()
    assert.equal(await chapterLabel(page), 'Genesis 1')
    assert.match(await verse(page, 1).textContent(), /^1In the beginning God created the heaven and the earth\.$/)

    await openBook(page, 'John')
    for (let i = 0; i < 2; i++) await page.getByRole('button', { name: 'Next chapter' }).click()
    await page.waitForFunction(() => document.querySelector('.chapter-bar__label')?.textContent === 'John 3')
    await verse(page, 36).waitFor()
    assert.match(await verse(page, 16).textContent(), /^16For God so loved the world/)
    assert.equal(await page.locator('.o-topbar__subtitle').textContent(), 'John')

    await page.getByRole('button', { name: 'Search Bible' }).click()
    const box = page.getByRole('searchbox', { name: 'Search Bible' })
    await box.fill('John 3:16')
    await page.locator('.search-panel__result').first().waitFor()
    const results = await page.locator('.search-panel__result').allTextContents()
    assert.equal(results.length, 1)
    assert.match(results[0], /^John 3:16\s*For God so loved the world/)

    await box.fill('Psalm 23')
    await page.waitForFunction(() => document.querySelectorAll('.search-panel__result').length === 6)
    assert.match(await page.locator('.search-panel__ref').first().textContent(), /^Psalms 23:1$/)

    await box.fill('John 3:99')
    await page.getByText('That verse could not be found. Check the book, chapter, and verse for your translation.').waitFor()

    // Words search the whole Bible on the server, in Bible order.
    await box.fill('born again')
    await page.waitForFunction(() => document.querySelectorAll('.search-panel__result').length === 3)
    assert.deepEqual(await page.locator('.search-panel__ref').allTextContents(), ['John 3:3', 'John 3:7', '1 Peter 1:23'])

    await box.fill('Psalm 23')
    await page.waitForFunction(() => document.querySelectorAll('.search-panel__result').length === 6)
    await page.locator('.search-panel__result').nth(3).click()
    await page.waitForFunction(() => document.querySelector('.chapter-bar__label')?.textContent === 'Psalms 23')
    await page.locator('.chapter-verse.is-selected[data-verse="4"]').waitFor()
    assert.equal(await page.locator('.search-panel').count(), 0)
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('keeps a highlight and a note for the signed-in user across a reload', async () => {
    const { page, context, problems, account } = await openSignedIn()
    await openBook(page, 'Ruth')
    await verse(page, 16).click({ button: 'right' })
    await page.getByRole('menuitemcheckbox', { name: 'Green' }).click()
    await page.getByRole('menu').waitFor({ state: 'detached' })
    await highlightOf(page, 16, 'rgba(74, 222, 128, 0.3)')

    await verse(page, 17).click({ button: 'right' })
    await page.getByRole('menuitem', { name: 'Make a note' }).click()
    await page.getByRole('dialog', { name: 'Note — Ruth 1:17' }).waitFor()
    await page.getByPlaceholder('Write your reflection or note here…').fill('Where thou diest, will I die')
    await page.getByRole('button', { name: 'Save note' }).click()

    // A new page reopens where the user stopped; the marks are kept for this user.
    await page.reload()
    await page.locator('.chapter-text').waitFor()
    assert.equal(await chapterLabel(page), 'Ruth 1')
    await highlightOf(page, 16, 'rgba(74, 222, 128, 0.3)')
    const stored = await page.evaluate((id) => JSON.parse(localStorage.getItem(`orlavex:verse-annotations:${id}`)), account.user.id)
    assert.deepEqual(stored.highlights, { 'Ruth.1.16': 'green' })
    assert.deepEqual(stored.notes, { 'Ruth.1.17': 'Where thou diest, will I die' })

    await verse(page, 17).click({ button: 'right' })
    await page.getByRole('menuitem', { name: 'Make a note' }).click()
    assert.equal(await page.getByPlaceholder('Write your reflection or note here…').inputValue(), 'Where thou diest, will I die')
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('applies the reading appearance and keeps it', async () => {
    const { page, context } = await openSignedIn()
    await page.getByRole('button', { name: 'Reading appearance' }).click()
    await page.getByRole('button', { name: 'Large' }).click()
    await page.getByRole('button', { name: 'Sepia' }).click()
    const SEPIA_LARGE = ['17.08px', 'rgba(244, 236, 216, 0.9)', 'rgb(44, 36, 22)']
    // The paper fades from one colour to the next.
    const appearance = (expected) =>
      page.waitForFunction((want) => {
        const s = getComputedStyle(document.querySelector('.chapter-text'))
        return JSON.stringify([s.fontSize, s.backgroundColor, s.color]) === JSON.stringify(want)
      }, expected)
    await appearance(SEPIA_LARGE)
    await page.reload()
    await page.locator('.chapter-text').waitFor()
    await appearance(SEPIA_LARGE)
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('orlavex:bible-preferences')))
    assert.equal(stored.readerFontScale, 'l')
    assert.equal(stored.readerPaper, 'sepia')
    await context.close()
  })

  it('the live projection backgrounds stand still for reduced motion', async () => {
    const { page, context } = await openSignedIn()
    const animation = () =>
      page.evaluate(() => {
        const probe = document.createElement('div')
        probe.className = 'orlavex-motion-background'
        document.body.append(probe)
        const name = getComputedStyle(probe).animationName
        probe.remove()
        return name
      })
    assert.equal(await animation(), 'orlavex-motion-background')
    await page.emulateMedia({ reducedMotion: 'reduce' })
    assert.equal(await animation(), 'none')
    await context.close()
  })

  it('opens Psalm 119 in two clicks, steps with the arrow keys and lands there again after a restart and from the dashboard', async () => {
    const { page, context, problems } = await openSignedIn()
    await page.getByRole('button', { name: 'Chapters of Psalms: 150' }).click()
    await page.getByRole('button', { name: 'Psalms 119', exact: true }).click()
    await page.waitForFunction(() => document.querySelector('.chapter-bar__label')?.textContent === 'Psalms 119')
    await verse(page, 176).waitFor()

    await page.keyboard.press('ArrowRight')
    await page.waitForFunction(() => document.querySelector('.chapter-bar__label')?.textContent === 'Psalms 120')
    await page.keyboard.press('ArrowLeft')
    await page.waitForFunction(() => document.querySelector('.chapter-bar__label')?.textContent === 'Psalms 119')
    await verse(page, 105).scrollIntoViewIfNeeded()
    await page.evaluate(() => {
      const area = document.querySelector('.bible-view__chapter')
      const target = document.querySelector('.chapter-verse[data-verse="105"]')
      area.scrollTop += target.getBoundingClientRect().top - area.getBoundingClientRect().top
    })
    // The verse at the top of the page is remembered (in flowing text the line may start with verse 104).
    const stored = await page.waitForFunction(() => {
      const key = Object.keys(localStorage).find((k) => k.startsWith('orlavex:bible-last-place:'))
      const place = key && JSON.parse(localStorage.getItem(key))
      return place && place.book === 'PSA' && place.chapter === 119 && place.verse >= 100 ? place.verse : null
    })
    const inView = await stored.jsonValue()

    // The chapter label opens the picker on the open chapter too, from the keyboard.
    await page.locator('.chapter-bar__label').focus()
    await page.keyboard.press('Enter')
    await page.getByRole('dialog', { name: 'Psalms' }).waitFor()
    await page.keyboard.press('Escape')

    // Reopened, the verse is at the top of the page again, so the place left behind stays the same.
    const topOfPage = (n) =>
      page.evaluate((verse) => {
        const area = document.querySelector('.bible-view__chapter').getBoundingClientRect()
        const line = document.querySelector(`.chapter-verse[data-verse="${verse}"]`).getClientRects()[0]
        return Math.round(line.top - area.top)
      }, n)
    const storedVerse = () =>
      page.evaluate(() => {
        const key = Object.keys(localStorage).find((k) => k.startsWith('orlavex:bible-last-place:'))
        return JSON.parse(localStorage.getItem(key)).verse
      })
    await page.reload()
    await page.waitForFunction(() => document.querySelector('.chapter-bar__label')?.textContent === 'Psalms 119')
    await page.locator(`.chapter-verse.is-selected[data-verse="${inView}"]`).waitFor()
    await page.waitForTimeout(300) // a scroll the reopening caused has been read
    const shown = await topOfPage(inView)
    assert.ok(shown >= 0 && shown <= 40, `verse ${inView} is ${shown} px below the top`)
    assert.equal(await storedVerse(), inView)

    // The dashboard's "Continue reading" goes back to the same place.
    await page.getByRole('link', { name: 'Dashboard' }).click()
    const resume = page.locator('.continue-reading')
    assert.match(await resume.textContent(), new RegExp(`Continue reading\\s*Psalms 119:${inView} · KJV`))
    await resume.click()
    await page.locator(`.chapter-verse[data-verse="${inView}"]`).waitFor()
    await page.waitForTimeout(300)
    const again = await topOfPage(inView)
    assert.ok(again >= 0 && again <= 40, `verse ${inView} is ${again} px below the top`)
    assert.equal(await storedVerse(), inView)
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('finds "faith" across the Bible, switches to WEB, reads KJV beside WEB and finds a saved verse in the panel', async () => {
    const { page, context, problems } = await openSignedIn()
    await page.getByRole('button', { name: 'Search Bible' }).click()
    await page.getByRole('searchbox', { name: 'Search Bible' }).fill('faith')
    await page.waitForFunction(() => document.querySelectorAll('.search-panel__result').length === 200)
    const refs = await page.locator('.search-panel__ref').allTextContents()
    assert.equal(refs[0], 'Numbers 12:7') // the first verse with "faith" (in "faithful") in Bible order
    assert.ok(refs.includes('Habakkuk 2:4'))
    await page.getByRole('button', { name: 'Search Bible' }).click()

    await openBook(page, 'Acts')
    await page.getByRole('button', { name: 'Chapters of Acts: 28' }).click()
    await page.getByRole('button', { name: 'Acts 8', exact: true }).click()
    await page.waitForFunction(() => document.querySelector('.chapter-bar__label')?.textContent === 'Acts 8')
    await page.getByRole('combobox', { name: 'Translation' }).selectOption('web')
    await page.waitForFunction(() => !document.querySelector('.chapter-verse[data-verse="37"]'))
    assert.match(await verse(page, 36).textContent(), /Behold, here is water/)

    await page.getByRole('combobox', { name: 'Translation' }).selectOption('kjv')
    await verse(page, 37).waitFor()
    await page.getByRole('button', { name: 'Read side by side with WEB' }).click()
    await page.locator('.chapter-text__grid').waitFor()
    // WEB leaves out verse 37: its row says so and verse 38 stays beside verse 38.
    const row37 = page.locator('.chapter-text__row', { has: page.locator('[data-verse="37"][data-side="left"]') })
    assert.match(await row37.textContent(), /Not in WEB/)
    const row38 = await page.locator('.chapter-text__row', { has: page.locator('[data-verse="38"][data-side="left"]') }).textContent()
    assert.match(row38, /commanded the chariot to stand still.*commanded the chariot to stand still/s)
    // The column labels sit above verse 1, then stay at the top over the text scrolling under them.
    const labels = () =>
      page.evaluate(() => {
        const area = document.querySelector('.bible-view__chapter').getBoundingClientRect()
        const head = document.querySelector('.chapter-text__row--head').getBoundingClientRect()
        const first = document.querySelector('.chapter-text__row:not(.chapter-text__row--head)').getBoundingClientRect()
        const onTop = document.elementFromPoint(head.left + 4, head.top + head.height / 2)?.closest('.chapter-text__row--head')
        return { fromTop: Math.round(head.top - area.top), clearOfVerse1: head.bottom <= first.top + 1, onTop: !!onTop }
      })
    assert.deepEqual((await labels()).clearOfVerse1, true)
    await page.locator('.bible-view__chapter').evaluate((area) => (area.scrollTop = area.scrollHeight / 2))
    const scrolled = await labels()
    assert.deepEqual([scrolled.fromTop, scrolled.onTop], [0, true])
    await page.getByRole('button', { name: 'Hide side by side' }).click()

    // Save a verse from the keyboard: focus it, open its menu with M, save.
    await verse(page, 35).focus()
    await page.keyboard.press('m')
    await page.getByRole('menuitem', { name: 'Save verse' }).click()
    await page.getByText('Saved Acts 8:35').waitFor()
    await openBook(page, 'Genesis')
    await page.getByRole('button', { name: 'Saved & notes' }).click()
    await page.locator('.saved-panel__item', { hasText: 'Acts 8:35' }).click()
    await page.waitForFunction(() => document.querySelector('.chapter-bar__label')?.textContent === 'Acts 8')
    await page.locator('.chapter-verse.is-selected[data-verse="35"]').waitFor()
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('on a phone-width window the appearance choices are within reach, and the Saved & notes panel dims the page and gives focus back', async () => {
    const { page, context, problems } = await openSignedIn({ viewport: { width: 430, height: 900 }, colorScheme: 'dark' })
    // The reading appearance panel opens inside the window, every choice within reach.
    await page.getByRole('button', { name: 'Reading appearance' }).click()
    for (const name of ['Sepia', 'White']) await page.getByRole('button', { name }).click({ timeout: 5000 })
    await page.keyboard.press('Escape')

    const opener = page.getByRole('button', { name: 'Saved & notes' })
    await opener.click()
    const panel = page.getByRole('dialog', { name: 'Saved & notes' })
    await panel.waitFor()
    // The text beside the panel is dimmed and a tap there closes it.
    const hit = await page.evaluate(() => document.elementFromPoint(40, 400)?.className)
    assert.equal(hit, 'bible-view__saved-scrim')
    assert.equal(await page.evaluate(() => document.activeElement?.closest('[role="dialog"]')?.getAttribute('aria-labelledby')), 'saved-panel-title')
    await page.keyboard.press('Tab')
    await page.keyboard.press('Tab')
    assert.ok(await page.evaluate(() => !!document.activeElement?.closest('.saved-panel')), 'focus stays in the panel')
    await page.keyboard.press('Escape')
    await panel.waitFor({ state: 'detached' })
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Saved & notes')

    await opener.click()
    await panel.waitFor()
    await page.mouse.click(40, 400)
    await panel.waitFor({ state: 'detached' })
    assert.deepEqual(problems, [])
    await context.close()
  })
})
