// Reading plans in Chromium against the real companion server: one member
// builds a plan of three days, publishes it and copies the invite link; a
// second member opens the link, signs in, joins and reads; each sees the
// other's progress on the plan and their own on the dashboard. Both screens
// are checked for text contrast in the light and the dark theme.
// Needs build/server/orlavex-server and the Bible importer.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { appContext, builtFrontEnd, launchChromium, registerAccount, sharedBibleDb, signIn } from './support/app.mjs'
import { lowContrastTexts } from './support/contrast.mjs'
import { startServer } from './support/server.mjs'

let server
let browser

before(async () => {
  server = await startServer({ webRoot: await builtFrontEnd(), bibleDb: await sharedBibleDb(['KJV']) })
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await server?.stop()
})

async function openPage(colorScheme = 'light') {
  const context = await appContext(browser, server.baseUrl, { viewport: { width: 1280, height: 860 }, colorScheme })
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.baseUrl })
  const page = await context.newPage()
  const problems = []
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`)
  })
  return { page, context, problems }
}

const hash = (page) => new URL(page.url()).hash
const toast = (page, title) => page.locator('.o-toast').filter({ hasText: title }).waitFor()

/** Adds a day through the dialog, picking each passage by book and chapter. */
async function addDay(page, title, passages) {
  const opener = page.getByRole('button', { name: /^Add (first )?day$/ }).first()
  await opener.click()
  const dialog = page.getByRole('dialog', { name: /^Add Day \d+$/ })
  await dialog.getByLabel('Day title').fill(title)
  for (const [book, chapter] of passages) {
    await dialog.getByLabel('Book').selectOption({ label: book })
    await dialog.getByLabel('Chapter').selectOption(String(chapter))
    await dialog.getByRole('button', { name: 'Add', exact: true }).click()
  }
  await dialog.getByRole('button', { name: 'Add day' }).click()
  await dialog.waitFor({ state: 'detached' })
}

// The screen itself and its dialogs; the sidebar is the shell's own.
const PLAN_SCREENS = '.plans-view, .plan-detail, .o-modal'

describe('reading plans in a browser', () => {
  it('builds, publishes and shares a plan that a second member joins and reads, with progress on both dashboards', async () => {
    const owner = await registerAccount(server.baseUrl, { displayName: 'Olive Grant' })
    const member = await registerAccount(server.baseUrl, { displayName: 'Mark Ellis' })

    // The owner builds the plan.
    const first = await openPage()
    const { page } = first
    await signIn(page, server.baseUrl, owner, '/plans')
    await page.getByRole('heading', { level: 1, name: 'Reading plans' }).waitFor()
    await page.getByText('No reading plans yet').waitFor()
    await page.getByRole('button', { name: 'New plan' }).click()
    const create = page.getByRole('dialog', { name: 'New reading plan' })
    await create.getByRole('button', { name: 'Emoji 🔥' }).click()
    await create.getByRole('button', { name: 'Emerald' }).click()
    await create.getByLabel('Title').fill('  Gospels in three days ')
    await create.getByLabel('Description').fill('A first walk through the good news.')
    await create.getByLabel('Title').press('Enter')
    await toast(page, 'Reading plan created')
    await page.waitForURL((url) => /^#\/plans\/[0-9a-f-]{36}$/.test(url.hash))
    const planId = hash(page).slice('#/plans/'.length)
    await page.getByRole('heading', { level: 1, name: 'Gospels in three days' }).waitFor()
    await page.getByText('No reading days yet').waitFor()
    assert.equal(await page.getByRole('button', { name: 'Publish plan' }).count(), 0)

    // Genesis 1 added twice stays one passage.
    await addDay(page, 'In the beginning', [['Genesis', 1], ['Genesis', 1]])
    await toast(page, 'Day 1 added')
    await addDay(page, 'Born again', [['John', 3]])
    await addDay(page, 'The shepherd', [['Psalms', 23], ['John', 10]])
    await page.getByRole('heading', { name: 'Reading schedule · 3 days' }).waitFor()
    assert.deepEqual(await page.locator('.plan-day .plan-day__title').allTextContents(), ['In the beginning', 'Born again', 'The shepherd'])
    assert.deepEqual(await page.locator('.plan-day').nth(0).locator('.passage-chip').allTextContents(), ['Genesis 1'])
    assert.deepEqual(await page.locator('.plan-day').nth(2).locator('.passage-chip').allTextContents(), ['Psalms 23', 'John 10'])

    await page.getByRole('button', { name: 'Publish plan' }).click()
    await toast(page, 'Plan published — members can now join')
    await page.getByText('Invite members').waitFor()
    await page.getByRole('button', { name: 'Copy invite link' }).click()
    await toast(page, 'Invite link copied')
    const link = await page.evaluate(() => navigator.clipboard.readText())
    assert.equal(link, `${server.baseUrl}/#/plans/${planId}`)

    // The owner reads two days; a passage opens the reader at its chapter.
    await page.getByRole('heading', { name: "Today's reading · Day 1" }).waitFor()
    await page.locator('.plan-today').getByRole('button', { name: 'Mark done' }).click()
    await page.getByRole('heading', { name: "Today's reading · Day 2" }).waitFor()
    await page.locator('.plan-today').getByRole('button', { name: 'Mark done' }).click()
    await page.getByRole('heading', { name: "Today's reading · Day 3" }).waitFor()
    assert.equal(await page.locator('.plan-progress__percent').textContent(), '67%')
    await page.locator('.plan-today').getByRole('button', { name: 'Read John 10' }).click()
    await page.waitForURL((url) => url.hash === '#/bible?ref=JHN.10.1')
    await page.getByText('I am the good shepherd').first().waitFor()

    // The member opens the link signed out, signs in and lands on the plan.
    const second = await openPage()
    await second.page.goto(link)
    await second.page.waitForURL((url) => url.hash.startsWith('#/login'))
    await second.page.getByLabel('Email').fill(member.email)
    await second.page.getByLabel('Password').fill(member.password)
    await second.page.getByRole('button', { name: 'Sign in' }).click()
    await second.page.waitForURL((url) => url.hash === `#/plans/${planId}`)
    await second.page.getByRole('heading', { level: 1, name: 'Gospels in three days' }).waitFor()
    assert.equal(await second.page.getByRole('button', { name: 'Delete' }).count(), 0)
    assert.equal(await second.page.getByRole('button', { name: 'Invite' }).count(), 0)
    await second.page.getByRole('button', { name: 'Join plan' }).first().click()
    await toast(second.page, 'You joined this reading plan')
    await second.page.getByRole('heading', { name: 'Participants (2)' }).waitFor()
    assert.equal(await second.page.getByRole('button', { name: 'Join plan' }).count(), 0)
    await second.page.locator('.plan-today').getByRole('button', { name: 'Mark done' }).click()
    await second.page.getByRole('heading', { name: "Today's reading · Day 2" }).waitFor()
    await second.page.getByText('3 days · 2 participants · 33% complete').waitFor()
    // Each sees the other's progress.
    const rows = (p) => p.locator('.plan-person').evaluateAll((els) => els.map((el) => el.innerText.replace(/\s+/g, ' ').trim()))
    assert.deepEqual(await rows(second.page), ['OG Olive Grant 2/3', 'ME You 1/3'])
    await page.goto(`${server.baseUrl}/#/plans/${planId}`)
    await page.getByRole('heading', { name: 'Participants (2)' }).waitFor()
    assert.deepEqual(await rows(page), ['OG You 2/3', 'ME Mark Ellis 1/3'])

    // Both dashboards show where each stands.
    for (const [p, percent] of [[page, '67% complete'], [second.page, '33% complete']]) {
      await p.goto(`${server.baseUrl}/#/`)
      const row = p.locator('.reading-list__row').filter({ hasText: 'Gospels in three days' }).first()
      assert.equal(await row.locator('.reading-list__progress').textContent(), percent)
    }

    // The list shows the plan with its look and the reader's progress.
    await second.page.goto(`${server.baseUrl}/#/plans`)
    const card = second.page.locator('.plan-card').filter({ hasText: 'Gospels in three days' })
    await card.waitFor()
    assert.match(await card.innerText(), /Progress\s+1\/3d/)
    await second.page.getByPlaceholder('Search plans').fill('nothing like this')
    await second.page.getByText('No reading plans yet').waitFor()

    assert.deepEqual(first.problems, [])
    assert.deepEqual(second.problems, [])
    await first.context.close()
    await second.context.close()
  })

  it('keeps every text of both screens readable in the light and the dark theme', async () => {
    const owner = await registerAccount(server.baseUrl, { displayName: 'Ruth Mensah' })
    const api = (method, path, body) =>
      fetch(`${server.baseUrl}${path}`, {
        method,
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${owner.token}` },
        body: body && JSON.stringify(body),
      }).then((r) => r.json().catch(() => null))
    const plan = await api('POST', '/api/plans', { title: 'Psalms of ascent', description: 'Fifteen songs for the road.', isPublic: true })
    for (const [n, ref] of [[1, 'PSA.120.1'], [2, 'PSA.121.1'], [3, 'PSA.122.1']]) {
      await api('POST', `/api/plans/${plan.id}/days`, { dayNumber: n, title: `Song ${n}`, verseRefs: [ref] })
    }
    await api('POST', `/api/plans/${plan.id}/publish`)
    await api('POST', `/api/plans/${plan.id}/progress`, { dayNumber: 1 })
    await api('POST', '/api/plans', { title: 'A private draft', description: null, isPublic: false })

    for (const scheme of ['light', 'dark']) {
      const { page, context, problems } = await openPage(scheme)
      await signIn(page, server.baseUrl, owner, '/plans')
      await page.locator('.plan-card').nth(1).waitFor()
      assert.deepEqual(await lowContrastTexts(page, PLAN_SCREENS), [], `plans list, ${scheme}`)
      await page.getByRole('button', { name: 'New plan' }).click()
      await page.getByRole('dialog', { name: 'New reading plan' }).waitFor()
      assert.deepEqual(await lowContrastTexts(page, PLAN_SCREENS), [], `new plan dialog, ${scheme}`)
      await page.keyboard.press('Escape')
      await page.locator('.plan-card').filter({ hasText: 'Psalms of ascent' }).click()
      await page.getByRole('heading', { name: 'Participants (1)' }).waitFor()
      assert.deepEqual(await lowContrastTexts(page, PLAN_SCREENS), [], `plan detail, ${scheme}`)
      await page.getByRole('button', { name: 'Add day' }).click()
      await page.getByRole('dialog', { name: 'Add Day 4' }).waitFor()
      assert.deepEqual(await lowContrastTexts(page, PLAN_SCREENS), [], `add day dialog, ${scheme}`)
      assert.deepEqual(problems, [])
      await context.close()
    }
  })
})
