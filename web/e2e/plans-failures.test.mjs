// Reading plans in Chromium when something is refused: a day the server
// turns down on the plan screen (another device added one first) is said
// there and leaves the plans list as it is, and an icon that a full storage
// will not take keeps the dialog open with the choice and says why, in the
// light and the dark theme, from the keyboard.
// Needs build/server/orlavex-server.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { builtFrontEnd, launchChromium, openAppPage, registerAccount, signIn } from './support/app.mjs'
import { lowContrastTexts } from './support/contrast.mjs'
import { api, startServer } from './support/server.mjs'

let server
let browser

before(async () => {
  server = await startServer({ webRoot: await builtFrontEnd() })
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await server?.stop()
})

// A refused request is logged by the browser itself; the screens say the rest.
const refusedRequest = (text) => /status of 409/.test(text)

async function ownerWithPlan(displayName, days) {
  const owner = await registerAccount(server.baseUrl, { displayName })
  const created = await api(server.baseUrl, 'POST', '/api/plans', owner.token, { title: 'Letters of Paul', description: 'One letter a day.', isPublic: true })
  for (let n = 1; n <= days; n++) {
    await api(server.baseUrl, 'POST', `/api/plans/${created.body.id}/days`, owner.token, { dayNumber: n, title: `Letter ${n}`, verseRefs: [`ROM.${n}.1`] })
  }
  return { owner, planId: created.body.id }
}

const toast = (page, title) => page.locator('.o-toast').filter({ hasText: title })

describe('reading plans when something is refused', () => {
  it('shows the list again after the plan screen met a refusal', async () => {
    const { owner, planId } = await ownerWithPlan('Priscilla Adeyemi', 1)
    const { page, context, problems } = await openAppPage(browser, server.baseUrl, { ignoreConsole: refusedRequest })
    await signIn(page, server.baseUrl, owner, '/plans')
    await page.locator('.plan-card').filter({ hasText: 'Letters of Paul' }).click()
    await page.getByRole('heading', { name: 'Reading schedule · 1 day' }).waitFor()

    // Another device adds day 2 while this screen still offers it.
    assert.equal((await api(server.baseUrl, 'POST', `/api/plans/${planId}/days`, owner.token, { dayNumber: 2, title: 'Letter 2', verseRefs: ['ROM.2.1'] })).status, 200)
    await page.getByRole('button', { name: 'Add day' }).click()
    const dialog = page.getByRole('dialog', { name: 'Add Day 2' })
    await dialog.getByLabel('Day title').fill('Letter two, again')
    await dialog.getByRole('button', { name: 'Add', exact: true }).click()
    await dialog.getByRole('button', { name: 'Add day' }).click()
    await toast(page, 'Could not add day').filter({ hasText: 'The next day of this plan is day 3.' }).waitFor()
    assert.equal(await page.locator('.plan-detail__stale').count(), 0, 'a refused write is no stale-copy notice')
    await dialog.getByRole('button', { name: 'Cancel' }).click()

    // Back on the list within its five fresh minutes: the plans, not the plan screen's refusal.
    await page.getByRole('button', { name: 'Back' }).click()
    await page.getByRole('heading', { level: 1, name: 'Reading plans' }).waitFor()
    await page.locator('.plan-card').filter({ hasText: 'Letters of Paul' }).waitFor()
    assert.equal(await page.locator('.plans-view__error').count(), 0)
    assert.equal(await page.locator('.plans-view').getByText('The next day of this plan is day 3.').count(), 0)
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('keeps the old icon and says so when storage is full, then saves once there is room', async () => {
    const { owner, planId } = await ownerWithPlan('Aquila Brandt', 1)
    for (const colorScheme of ['light', 'dark']) {
      const { page, context, problems } = await openAppPage(browser, server.baseUrl, { colorScheme, viewport: { width: 1280, height: 860 } })
      await signIn(page, server.baseUrl, owner, `/plans/${planId}`)
      await page.getByRole('heading', { name: 'Reading schedule · 1 day' }).waitFor()
      const tile = page.locator('.plan-hero__tile')
      assert.equal((await tile.innerText()).trim(), '📖')

      // Fill this origin's storage until it takes nothing more.
      const filler = await page.evaluate(() => {
        const block = 'x'.repeat(256 * 1024)
        let n = 0
        for (let size = block.length; size >= 16; ) {
          try {
            localStorage.setItem(`filler:${n++}`, block.slice(0, size))
          } catch {
            size = Math.floor(size / 2)
          }
        }
        return n
      })

      await page.getByRole('button', { name: 'Change icon' }).focus()
      await page.keyboard.press('Enter')
      const dialog = page.getByRole('dialog', { name: 'Change plan icon' })
      await dialog.getByRole('button', { name: 'Emoji 🔥' }).focus()
      await page.keyboard.press('Enter')
      await dialog.getByRole('button', { name: 'Save' }).focus()
      await page.keyboard.press('Enter')
      await dialog.getByRole('alert').filter({ hasText: "This device's storage is full or switched off" }).waitFor()
      assert.equal(await dialog.getByRole('button', { name: 'Emoji 🔥' }).getAttribute('aria-pressed'), 'true')
      assert.equal((await tile.innerText()).trim(), '📖')
      assert.deepEqual(await lowContrastTexts(page, '.o-modal'), [], `icon dialog with its notice, ${colorScheme}`)

      await page.evaluate((count) => {
        for (let n = 0; n < count; n++) localStorage.removeItem(`filler:${n}`)
      }, filler)
      await page.keyboard.press('Enter')
      await dialog.waitFor({ state: 'detached' })
      assert.equal((await tile.innerText()).trim(), '🔥')
      const stored = await page.evaluate((id) => JSON.parse(localStorage.getItem('orlavex:plan-presentation'))[id], planId)
      assert.deepEqual(stored, { emoji: '🔥', colorId: 'brand' })
      assert.deepEqual(problems, [])
      await context.close()
    }
  })
})
