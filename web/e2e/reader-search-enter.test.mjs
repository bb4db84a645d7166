// The reader's search from the keyboard in Chromium against the real
// companion server: Enter opens the first result, whether the box holds a
// chapter, a verse or words, also when Enter comes before the search has
// run; Enter on a search that found nothing leaves the panel open.
// Needs build/server/orlavex-server and build/tools/import/orlavex-import.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { launchChromium, openAppPage, signIn, startBibleServer } from './support/app.mjs'
import { lowContrastTexts } from './support/contrast.mjs'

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

const openedAt = (page, label, verse) =>
  page.waitForFunction(
    ([l, v]) =>
      document.querySelector('.chapter-bar__label')?.textContent === l &&
      document.querySelector('.chapter-verse.is-selected')?.getAttribute('data-verse') === v &&
      !document.querySelector('.search-panel'),
    [label, String(verse)],
  )

describe('reader search from the keyboard', () => {
  it('opens the first result on Enter for a chapter, a verse and words', async () => {
    for (const colorScheme of ['light', 'dark']) {
      // A verse the server does not have is a 404 on the wire, which the browser logs.
      const { page, context, problems } = await openAppPage(browser, bible.baseUrl, {
        viewport: { width: 1366, height: 860 },
        colorScheme,
        ignoreConsole: (text) => text.includes('status of 404'),
      })
      await signIn(page, bible.baseUrl, await bible.register())
      await page.locator('.chapter-text').waitFor()

      // The panel opens on the last search; typing replaces it. `firstRef`: wait until that result leads the list.
      const search = async (text, { firstRef = null } = {}) => {
        await page.getByRole('button', { name: 'Search Bible' }).focus()
        await page.keyboard.press('Enter')
        const box = page.getByRole('searchbox', { name: 'Search Bible' })
        await box.waitFor()
        assert.equal(await box.evaluate((el) => el === document.activeElement), true, 'the box takes focus')
        await page.keyboard.press('Control+A')
        await page.keyboard.type(text)
        if (firstRef) await page.waitForFunction((ref) => document.querySelector('.search-panel__ref')?.textContent === ref, firstRef)
      }

      // Enter at once, before the search delay has passed.
      await search('Psalm 119')
      await page.keyboard.press('Enter')
      await openedAt(page, 'Psalms 119', 1)
      assert.match(await page.locator('.chapter-verse[data-verse="176"]').textContent(), /I have gone astray like a lost sheep/)

      await search('John 3:16', { firstRef: 'John 3:16' })
      await page.keyboard.press('Enter')
      await openedAt(page, 'John 3', 16)

      // Words are searched in the whole Bible; the first in Bible order opens.
      await search('born again', { firstRef: 'John 3:3' })
      assert.deepEqual(await page.locator('.search-panel__ref').allTextContents(), ['John 3:3', 'John 3:7', '1 Peter 1:23'])
      assert.deepEqual(await lowContrastTexts(page, '.search-panel'), [], `search results, ${colorScheme}`)
      await page.keyboard.press('Enter')
      await openedAt(page, 'John 3', 3)

      // Nothing found: Enter keeps the panel and its message.
      await search('John 3:99')
      await page.getByText('That verse could not be found. Check the book, chapter, and verse for your translation.').waitFor()
      await page.keyboard.press('Enter')
      assert.equal(await page.locator('.search-panel').count(), 1)
      assert.equal(await page.locator('.chapter-bar__label').textContent(), 'John 3')
      assert.deepEqual(await lowContrastTexts(page, '.search-panel'), [], `search message, ${colorScheme}`)

      // The results stay reachable with Tab, each opening on Enter.
      const box = page.getByRole('searchbox', { name: 'Search Bible' })
      await box.fill('Psalm 23')
      await page.waitForFunction(() => document.querySelectorAll('.search-panel__result').length === 6)
      await page.keyboard.press('Tab')
      await page.keyboard.press('Tab')
      await page.keyboard.press('Tab')
      assert.match(await page.evaluate(() => document.activeElement?.textContent ?? ''), /^Psalms 23:2/)
      await page.keyboard.press('Enter')
      await openedAt(page, 'Psalms 23', 2)
      assert.deepEqual(problems, [])
      await context.close()
    }
  })
})
