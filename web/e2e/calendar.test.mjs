// The church calendar in Chromium against the real companion server: an
// event made by clicking the grid, dragged to another day, resized, found
// again after a reload in all four views; and the same work from the keyboard.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { builtFrontEnd, launchChromium, openAppPage, registerAccount, signIn } from './support/app.mjs'
import { startServer } from './support/server.mjs'

const HOUR = 64
const KEY = 'orlavex:calendar:events:v2'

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

async function openCalendar() {
  const { page, context, problems } = await openAppPage(browser, server.baseUrl)
  await signIn(page, server.baseUrl, await registerAccount(server.baseUrl), '/calendar')
  await page.locator('.cal-week__column').first().waitFor()
  return { page, context, problems }
}

const toolbar = (page) => page.locator('.calendar-view__toolbar')
const column = (page, index) => page.locator('.cal-week__column').nth(index)
const storedEvents = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key) ?? '[]'), KEY)

/** The point `minutes` after midnight in a day column, `dx` right of its centre. */
async function pointIn(page, index, minutes) {
  const box = await column(page, index).boundingBox()
  return { x: box.x + box.width / 2, y: box.y + (minutes * HOUR) / 60 + 2 }
}

async function dragBy(page, from, to) {
  await page.mouse.move(from.x, from.y)
  await page.mouse.down()
  for (let step = 1; step <= 6; step++) {
    await page.mouse.move(from.x + ((to.x - from.x) * step) / 6, from.y + ((to.y - from.y) * step) / 6)
  }
  await page.mouse.up()
}

describe('church calendar in a browser', () => {
  it('creates an event by clicking, drags it to another day, resizes it, and finds it after a reload in every view', async () => {
    const { page, context, problems } = await openCalendar()
    assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), 'Calendar')
    // Next week, so that every day shown lies ahead of today and in the agenda.
    await toolbar(page).getByRole('button', { name: 'Next' }).click()
    const mondayHead = await page.locator('.cal-week__daynum').nth(1).getAttribute('aria-label')

    const slot = await pointIn(page, 1, 10 * 60 + 5)
    await page.mouse.click(slot.x, slot.y)
    const dialog = page.getByRole('dialog', { name: 'New event' })
    await dialog.waitFor()
    assert.match(await dialog.getByLabel('Start').inputValue(), /T10:00$/)
    assert.match(await dialog.getByLabel('End').inputValue(), /T11:00$/)
    await dialog.getByLabel('Title').fill('Choir rehearsal')
    await dialog.getByLabel('Category').selectOption('rehearsal')
    await dialog.getByLabel('Location').fill('Music room')
    await dialog.getByRole('button', { name: 'Create event' }).click()
    await dialog.waitFor({ state: 'detached' })

    const event = page.locator('.cal-week__event', { hasText: 'Choir rehearsal' })
    assert.equal(await event.getAttribute('aria-label'), 'Choir rehearsal, Rehearsal, 10am to 11am')
    assert.equal(await column(page, 1).locator('.cal-week__event').count(), 1)

    // Drag from Monday 10:00 to Wednesday 11:00.
    const box = await event.boundingBox()
    const grab = { x: box.x + box.width / 2, y: box.y + 12 }
    await dragBy(page, grab, { x: (await pointIn(page, 3, 0)).x, y: grab.y + HOUR })
    await page.waitForFunction(() => document.querySelector('.cal-week__event')?.getAttribute('aria-label')?.includes('11am to 12pm'))
    assert.equal(await column(page, 3).locator('.cal-week__event').count(), 1)

    // Pull its foot down by an hour.
    const moved = await event.boundingBox()
    const foot = { x: moved.x + moved.width / 2, y: moved.y + moved.height - 3 }
    await dragBy(page, foot, { x: foot.x, y: foot.y + HOUR })
    await page.waitForFunction(() => document.querySelector('.cal-week__event')?.getAttribute('aria-label')?.endsWith('11am to 1pm'))

    const [stored] = await storedEvents(page)
    assert.deepEqual(
      { title: stored.title, category: stored.category, location: stored.location, allDay: stored.allDay },
      { title: 'Choir rehearsal', category: 'rehearsal', location: 'Music room', allDay: false },
    )
    assert.equal(new Date(stored.end) - new Date(stored.start), 2 * 3600_000)

    await page.reload()
    await page.locator('.cal-week__column').first().waitFor()
    await toolbar(page).getByRole('button', { name: 'Next' }).click()
    assert.equal(await page.locator('.cal-week__daynum').nth(1).getAttribute('aria-label'), mondayHead)
    assert.equal(await column(page, 3).locator('.cal-week__event').getAttribute('aria-label'), 'Choir rehearsal, Rehearsal, 11am to 1pm')

    await page.getByRole('button', { name: 'Month', exact: true }).click()
    const chip = page.locator('.cal-month__chip', { hasText: 'Choir rehearsal' })
    assert.equal(await chip.textContent().then((t) => t.trim()), '11:00AM Choir rehearsal')
    await chip.locator('xpath=..').locator('.cal-month__daynum').click()
    assert.match(await toolbar(page).locator('h2').textContent(), /^Wednesday, /)
    assert.equal(await page.locator('.cal-week__column').count(), 1)
    await page.locator('.cal-week__event', { hasText: 'Choir rehearsal' }).waitFor()

    await toolbar(page).getByRole('button', { name: 'Today' }).click()
    await page.getByRole('button', { name: 'Agenda', exact: true }).click()
    const item = page.locator('.cal-agenda__event', { hasText: 'Choir rehearsal' })
    assert.match(await item.textContent(), /Rehearsal\s*11:00 AM – 1:00 PM\s*Music room/)

    assert.deepEqual(problems, [])
    await context.close()
  })

  it('plans an event with the keyboard alone and reports a write that storage refuses', async () => {
    const { page, context, problems } = await openCalendar()
    await page.locator('body').press('n')
    const dialog = page.getByRole('dialog', { name: 'New event' })
    await dialog.waitFor()
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'Event title')
    await page.keyboard.type('Prayer meeting')
    await page.keyboard.press('Enter')
    await dialog.waitFor({ state: 'detached' })
    const event = page.locator('.cal-week__event', { hasText: 'Prayer meeting' })
    assert.equal(await event.getAttribute('aria-label'), 'Prayer meeting, Service, 9am to 10am')

    // Open it from the keyboard; Escape closes and gives focus back.
    await event.focus()
    await page.keyboard.press('Enter')
    const edit = page.getByRole('dialog', { name: 'Edit event' })
    await edit.waitFor()
    await page.keyboard.press('Escape')
    await edit.waitFor({ state: 'detached' })
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('cal-week__event')), true)
    // Alt with an arrow key moves the focused event a quarter hour later.
    await page.keyboard.press('Alt+ArrowDown')
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Prayer meeting, Service, 9:15am to 10:15am')

    await page.keyboard.press('m')
    await page.locator('.cal-month__chip', { hasText: 'Prayer meeting' }).waitFor()

    // Storage that refuses writes: the event is not shown, the user is told, the stored list stays.
    await page.evaluate(() => {
      Storage.prototype.setItem = () => {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError')
      }
    })
    const before = await page.evaluate((key) => localStorage.getItem(key), KEY)
    await page.getByRole('button', { name: 'New event', exact: true }).click()
    await dialog.waitFor()
    await page.keyboard.type('Deacons meeting')
    await page.keyboard.press('Enter')
    await page.getByText('Event not stored').waitFor()
    assert.match(await dialog.getByRole('alert').textContent(), /^Not stored\. This device's storage refused the change/)
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), KEY), before)
    assert.equal(await page.locator('.cal-month__chip', { hasText: 'Deacons meeting' }).count(), 0)

    assert.deepEqual(problems, [])
    await context.close()
  })
})
