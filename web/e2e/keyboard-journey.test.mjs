// A Sunday morning from the keyboard alone, in Chromium against the real
// companion server: sign in, open the Bible, pick Psalm 23 from its book's
// chapter grid, highlight a verse from its menu, open the presenter, load
// John 3, open the overlay, step it and close it, then move through the slide
// list with the arrows. No pointer event reaches the page; every focus stop
// must show where focus is; menus and dialogs return focus to where it was.
// Needs build/server/orlavex-server and the Bible importer.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { appContext, launchChromium, registerAccount, startBibleServer } from './support/app.mjs'

let server
let browser

before(async () => {
  server = await startBibleServer({ translations: ['KJV'] })
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await server?.stop()
})

/** What a screen reader would call the focused element, its role, and whether focus can be seen on it. */
function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement
    if (!el || el === document.body) return { name: '', role: 'body', visible: false, tag: 'body' }
    const labelled = el.getAttribute('aria-labelledby')
    const name =
      el.getAttribute('aria-label') ||
      (labelled && document.getElementById(labelled)?.textContent) ||
      (el.id && document.querySelector(`label[for="${el.id}"]`)?.textContent) ||
      el.getAttribute('placeholder') ||
      el.innerText ||
      ''
    // Visible focus: an outline, a ring drawn as a box shadow, or a changed border around the element.
    const style = getComputedStyle(el)
    const outline = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0
    const ring = style.boxShadow !== 'none'
    // A field's ring is drawn on the frame around it.
    const inner = el.matches('input, select, textarea') && el.parentElement ? getComputedStyle(el.parentElement).boxShadow !== 'none' : false
    return {
      // A required field's label ends with its star.
      name: name.replace(/\s+/g, ' ').trim().replace(/\s*\*$/, ''),
      role: el.getAttribute('role') || el.tagName.toLowerCase(),
      visible: outline || ring || inner || el.matches('[data-presenter-overlay]'),
      tag: el.tagName.toLowerCase(),
    }
  })
}

/**
 * Presses Tab (or Shift+Tab) until the focused element's name matches, up to
 * `limit` presses; every stop on the way must show its focus.
 */
async function tabTo(page, matches, { back = false, limit = 80, unseen } = {}) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab')
    const now = await focused(page)
    if (now.tag !== 'body' && !now.visible) unseen.add(`${now.role} "${now.name}"`)
    if (typeof matches === 'string' ? now.name === matches : matches.test(now.name)) return now
  }
  throw new Error(`no focus stop named ${matches} within ${limit} presses of ${back ? 'Shift+Tab' : 'Tab'}`)
}

const hash = (page) => new URL(page.url()).hash

describe('keyboard-only journey', () => {
  it('signs in, reads Psalm 23, highlights a verse, and presents John 3 without a pointer', async () => {
    const account = await registerAccount(server.baseUrl, { displayName: 'Martha Keys' })
    const context = await appContext(browser, server.baseUrl, { viewport: { width: 1366, height: 860 } })
    // Any pointer or mouse press that reaches the page is counted; the test must cause none.
    await context.addInitScript(() => {
      window.__pointerPresses = 0
      for (const type of ['pointerdown', 'mousedown', 'touchstart']) {
        window.addEventListener(type, () => window.__pointerPresses++, true)
      }
    })
    const page = await context.newPage()
    const problems = []
    page.on('pageerror', (error) => problems.push(error.message))
    const unseen = new Set()
    try {
      // Sign in: the e-mail field has focus as the page opens.
      await page.goto(`${server.baseUrl}/#/login`)
      await page.getByLabel('Email').waitFor()
      assert.equal((await focused(page)).name, 'Email')
      await page.keyboard.type(account.email)
      await tabTo(page, 'Password', { unseen })
      await page.keyboard.type(account.password)
      await page.keyboard.press('Enter')
      await page.waitForURL((url) => url.hash === '#/')

      // Open the Bible from the sidebar.
      await tabTo(page, 'Bible', { unseen })
      await page.keyboard.press('Enter')
      await page.waitForURL((url) => url.hash === '#/bible')
      await page.locator('[data-verse="1"]').first().waitFor()

      // Psalm 23: filter the books, open the chapter grid of Psalms, walk to 23 with the arrows.
      await tabTo(page, 'Search books', { unseen })
      await page.keyboard.type('Psalms')
      const opener = await tabTo(page, 'Chapters of Psalms: 150', { unseen })
      assert.equal(opener.role, 'button')
      await page.keyboard.press('Enter')
      await page.getByRole('dialog', { name: 'Psalms' }).waitFor()
      for (let i = 0; i < 40; i++) {
        const { name } = await focused(page)
        const at = Number(/^Psalms (\d+)$/.exec(name)?.[1])
        assert.ok(at > 0, `focus is on a chapter of the grid, not "${name}"`)
        if (at === 23) break
        await page.keyboard.press(at <= 23 - 4 ? 'ArrowDown' : 'ArrowRight')
      }
      assert.equal((await focused(page)).name, 'Psalms 23')
      await page.keyboard.press('Enter')
      await page.getByRole('dialog', { name: 'Psalms' }).waitFor({ state: 'detached' })
      await page.getByText('Psalms 23', { exact: true }).first().waitFor()
      await page.locator('[data-verse="6"]').first().waitFor()
      assert.match(await page.locator('[data-verse="1"]').first().textContent(), /The LORD is my shepherd/)

      // Highlight verse 2 from its menu: one tab stop for the chapter, arrows between verses.
      const verse = await tabTo(page, 'Verse 1', { unseen })
      assert.ok(verse.visible)
      await page.keyboard.press('ArrowDown')
      assert.equal((await focused(page)).name, 'Verse 2')
      await page.keyboard.press('ContextMenu')
      const menu = page.getByRole('menu', { name: 'Psalms 23:2' })
      await menu.waitFor()
      assert.ok(await menu.evaluate((el) => el.contains(document.activeElement)), 'focus moves into the verse menu')
      for (let i = 0; i < 10 && (await focused(page)).name !== 'Yellow'; i++) await page.keyboard.press('ArrowDown')
      assert.equal((await focused(page)).name, 'Yellow')
      await page.keyboard.press('Enter')
      await menu.waitFor({ state: 'detached' })
      assert.equal((await focused(page)).name, 'Verse 2', 'focus returns to the verse after the menu closes')
      await page.waitForFunction(() => getComputedStyle(document.querySelector('[data-verse="2"]')).backgroundColor === 'rgba(250, 204, 21, 0.3)')

      // The presenter, from the sidebar behind the reader.
      await tabTo(page, 'Presenter', { back: true, unseen })
      await page.keyboard.press('Enter')
      await page.waitForURL((url) => url.hash === '#/presenter')

      // John 3 from the library: the book, then its chapter.
      await tabTo(page, 'Search books', { unseen })
      await page.keyboard.type('John')
      await tabTo(page, /^John 21 ch$/, { unseen })
      await page.keyboard.press('Enter')
      await tabTo(page, 'Chapter 3', { unseen })
      await page.keyboard.press('Enter')
      await page.getByText('Chapter loaded', { exact: true }).waitFor()
      await page.getByRole('heading', { name: 'Slides · 36' }).waitFor()
      assert.equal(await page.locator('[data-presenter-live]').textContent(), 'Slide 1 of 36: John 3:1')

      // The overlay: open it, step it, close it; focus comes back to the button that opened it.
      await tabTo(page, 'Open display', { back: true, unseen })
      await page.keyboard.press('Enter')
      const overlay = page.getByRole('dialog', { name: 'Presenter overlay' })
      await overlay.waitFor()
      await page.waitForFunction(() => document.activeElement?.matches('[data-presenter-overlay]'))
      await page.keyboard.press('ArrowRight')
      await page.keyboard.press('ArrowRight')
      await overlay.getByText('3 / 36').waitFor()
      // Tab stays inside the overlay, which covers the page.
      for (let i = 0; i < 4; i++) {
        await page.keyboard.press('Tab')
        assert.ok(await overlay.evaluate((el) => el.contains(document.activeElement)), 'Tab stays inside the overlay')
      }
      await page.keyboard.press('Escape')
      await overlay.waitFor({ state: 'detached' })
      await page.waitForFunction(() => document.activeElement?.textContent?.trim() === 'Open display')
      assert.equal(await page.locator('[data-presenter-live]').textContent(), 'Slide 3 of 36: John 3:3')

      // The slide list: one tab stop, on the slide on screen; the arrows move, Enter shows.
      const current = await tabTo(page, /^John 3:3 /, { unseen })
      assert.equal(current.role, 'button')
      await page.keyboard.press('ArrowDown')
      await page.keyboard.press('ArrowDown')
      assert.match((await focused(page)).name, /^John 3:5 /)
      await page.keyboard.press('Enter')
      await page.waitForFunction(() => document.querySelector('[data-presenter-position]')?.textContent === '5 / 36')
      assert.equal(await page.locator('[data-presenter-live]').textContent(), 'Slide 5 of 36: John 3:5')
      await page.keyboard.press('Shift+Tab')
      await page.keyboard.press('Tab')
      assert.match((await focused(page)).name, /^John 3:5 /, 'the list is one tab stop, on the slide on screen')

      assert.equal(await page.evaluate(() => window.__pointerPresses), 0, 'no pointer event reached the page')
      assert.deepEqual([...unseen], [], 'every focus stop shows its focus')
      assert.deepEqual(problems, [])
    } finally {
      await context.close()
    }
  })
})
