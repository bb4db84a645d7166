// The application shell in Chromium against the real companion server:
// signing in lands on the dashboard with the user's plans, the sidebar and the
// brand link navigate, the command palette and the keyboard shortcuts work,
// the sidebar folds on narrow windows unless it was set by hand, the
// notifications panel opens beside or below its button, and the account
// menu signs out. Needs build/server/orlavex-server.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { appContext, builtFrontEnd, launchChromium, registerAccount, signIn } from './support/app.mjs'
import { startServer } from './support/server.mjs'

let server
let browser

before(async () => {
  server = await startServer({ webRoot: await builtFrontEnd(), adminEmail: 'shell1@example.org' })
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await server?.stop()
})

let accounts = 0
// The first account administers the server.
const register = (displayName) => registerAccount(server.baseUrl, { displayName, email: `shell${++accounts}@example.org` })

async function api(token, method, path, body) {
  const response = await fetch(`${server.baseUrl}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  assert.ok(response.ok, `${method} ${path}: ${response.status} ${await response.clone().text()}`)
  const text = await response.text()
  return text ? JSON.parse(text) : null
}

/** A published plan of one day, owned by the account with `token`. */
async function activePlan(token, title, isPublic = false) {
  const plan = await api(token, 'POST', '/api/plans', { title, description: null, isPublic })
  await api(token, 'POST', `/api/plans/${plan.id}/days`, { dayNumber: 1, title: 'Day 1', verseRefs: ['JHN.1.1'] })
  return api(token, 'POST', `/api/plans/${plan.id}/publish`)
}

async function openPage(viewport = { width: 1366, height: 860 }) {
  const context = await appContext(browser, server.baseUrl, { viewport })
  const page = await context.newPage()
  const problems = []
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
  page.on('console', (message) => {
    // Failed requests are judged below, by address.
    if (message.text().startsWith('Failed to load resource')) return
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`console ${message.type()}: ${message.text()}`)
  })
  page.on('response', (response) => {
    // This server has no Bible text, so the reader's passage requests find nothing.
    const url = new URL(response.url())
    if (response.status() >= 400 && !url.pathname.startsWith('/bible/')) problems.push(`${response.status()} ${url.pathname}`)
  })
  return { page, context, problems }
}

const hash = (page) => new URL(page.url()).hash
const sidebar = (page) => page.getByRole('complementary', { name: 'Sidebar' })
/** The panel's box once its opening animation is over. */
async function settledBox(locator) {
  await locator.evaluate((el) => Promise.all(el.getAnimations().map((animation) => animation.finished)))
  return locator.boundingBox()
}
const isCollapsed = (page) => page.locator('.o-sidebar').evaluate((el) => el.classList.contains('is-collapsed'))

describe('application shell in a browser', () => {
  it('signs in to the dashboard, navigates by sidebar, palette and shortcuts, folds the sidebar, and signs out', async () => {
    const admin = await register('Grace Whitfield')
    await activePlan(admin.token, 'Gospel of John in 21 days')
    await api(admin.token, 'POST', '/api/plans', { title: 'Psalms of ascent', description: null, isPublic: false })
    await api(admin.token, 'POST', '/api/notes', { verseRef: 'JHN.3.16', content: 'Love gives first.', tags: [], isShared: false })
    const friend = await register('Samuel Osei')
    const shared = await activePlan(friend.token, 'Proverbs for the month', true)
    await api(admin.token, 'POST', `/api/plans/${shared.id}/join`)

    const { page, context, problems } = await openPage()
    await signIn(page, server.baseUrl, admin, '/')
    assert.equal(hash(page), '#/')

    // The dashboard: greeting, the plans line and the sidebar's badge follow the store.
    await page.getByRole('heading', { level: 1, name: /^Good (morning|afternoon|evening), Grace Whitfield$/ }).waitFor()
    await page.getByText('2 active reading plans in progress').waitFor()
    const plansLink = sidebar(page).getByRole('link', { name: /^Plans/ })
    assert.equal(await plansLink.locator('.o-sidebar__badge').textContent(), '2')
    await sidebar(page).getByRole('link', { name: 'Admin Panel' }).waitFor()
    assert.equal(await page.locator('.reading-list__row').count(), 3)

    await page.getByRole('tab', { name: /Activity/ }).click()
    for (const label of ['Added a verse note', 'Created a reading plan', 'Joined a reading plan', 'Joined Orlavex']) {
      await page.getByText(label).first().waitFor()
    }
    assert.equal(await page.locator('.activity__day').allTextContents().then((days) => days.join()), 'Today')
    await page.getByText('John 3:16 — Love gives first.').waitFor()

    // Sidebar navigation, the current item marked.
    await sidebar(page).getByRole('link', { name: 'Bible' }).click()
    await page.waitForURL((url) => url.hash === '#/bible')
    await page.getByRole('heading', { level: 1, name: 'Bible' }).waitFor()
    assert.equal(await sidebar(page).getByRole('link', { name: 'Bible' }).getAttribute('aria-current'), 'page')
    await sidebar(page).getByRole('link', { name: 'Calendar' }).click()
    await page.waitForURL((url) => url.hash === '#/calendar')
    await sidebar(page).getByRole('link', { name: 'Home' }).click()
    await page.waitForURL((url) => url.hash === '#/')

    // The palette: opened by the shortcut, filtered, walked with the keys, run with Enter.
    await page.keyboard.press('Control+k')
    const palette = page.getByRole('dialog', { name: 'Command palette' })
    const field = palette.getByPlaceholder('Type a command or search…')
    await field.waitFor()
    const fieldFocused = () => page.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'Type a command or search…')
    await fieldFocused()
    assert.equal(await palette.getByRole('option').count(), 8)
    await page.keyboard.type('pl')
    assert.deepEqual(await palette.getByRole('option').allTextContents().then((t) => t.map((s) => s.trim())), ['Reading Plans'])
    await page.keyboard.press('ArrowDown')
    assert.equal(await palette.getByRole('option', { selected: true }).textContent().then((s) => s.trim()), 'Reading Plans')
    await page.keyboard.press('Enter')
    await page.waitForURL((url) => url.hash === '#/plans')
    await palette.waitFor({ state: 'detached' })

    // The sidebar's search field opens it too; nothing matches, Enter does nothing, Escape closes.
    await sidebar(page).getByRole('searchbox', { name: 'Search' }).click()
    await fieldFocused()
    await page.keyboard.type('zzz')
    await palette.getByText('No results').waitFor()
    await page.keyboard.press('Enter')
    assert.equal(hash(page), '#/plans')
    await page.keyboard.press('Escape')
    await palette.waitFor({ state: 'detached' })

    // Number shortcuts jump between screens, except while typing in a field.
    await page.keyboard.press('Control+2')
    await page.waitForURL((url) => url.hash === '#/bible')
    await page.getByRole('button', { name: 'Search Bible' }).click()
    await page.locator('input[aria-label="Search Bible"]').focus()
    await page.keyboard.press('Control+1')
    await page.waitForTimeout(200)
    assert.equal(hash(page), '#/bible', 'Control+1 inside a text field must not navigate')
    await page.keyboard.press('Control+k')
    await field.waitFor()
    await page.keyboard.press('Escape')
    await palette.waitFor({ state: 'detached' })
    await page.locator('body').click({ position: { x: 700, y: 500 } })
    await page.keyboard.press('Control+1')
    await page.waitForURL((url) => url.hash === '#/')

    // Narrow windows fold the sidebar and wide ones unfold it, until it is set by hand.
    await page.setViewportSize({ width: 1000, height: 760 })
    await page.waitForFunction(() => document.querySelector('.o-sidebar')?.classList.contains('is-collapsed'))
    await page.setViewportSize({ width: 1366, height: 860 })
    await page.waitForFunction(() => !document.querySelector('.o-sidebar')?.classList.contains('is-collapsed'))
    await page.keyboard.press('Control+Backslash')
    assert.equal(await isCollapsed(page), true)
    await page.keyboard.press('Control+Backslash')
    assert.equal(await isCollapsed(page), false)
    await sidebar(page).getByRole('button', { name: 'Collapse sidebar' }).click()
    await sidebar(page).getByRole('button', { name: 'Expand sidebar' }).click()
    await page.setViewportSize({ width: 1000, height: 760 })
    await page.waitForTimeout(200)
    assert.equal(await isCollapsed(page), false, 'a sidebar set by hand stays as it was set')

    // A tooltip at the window's right edge keeps to one line.
    await page.locator('.o-topbar').getByRole('button', { name: 'Notifications' }).hover()
    const tip = page.getByRole('tooltip', { name: 'Notifications' })
    await tip.waitFor()
    const tipBox = await tip.boundingBox()
    assert.ok(tipBox.height < 30, `the tooltip wrapped: ${tipBox.height}px high`)
    assert.ok(tipBox.x + tipBox.width <= 1000, 'the tooltip stays inside the window')
    await page.mouse.move(500, 400)
    await tip.waitFor({ state: 'detached' })

    // The sidebar's bell opens the panel to its right; the top bar's bell below itself.
    const panel = page.getByRole('dialog', { name: 'Notifications' })
    const sidebarBell = sidebar(page).getByRole('button', { name: 'Notifications' })
    await sidebarBell.click()
    await panel.getByText("You're all clear").waitFor()
    const bellBox = await sidebarBell.boundingBox()
    let panelBox = await settledBox(panel)
    assert.equal(Math.round(panelBox.x), Math.round(bellBox.x + bellBox.width + 8))
    await panel.click()
    assert.equal(await panel.isVisible(), true, 'a press inside the panel keeps it open')
    await page.keyboard.press('Escape')
    await panel.waitFor({ state: 'detached' })
    const topBell = page.locator('.o-topbar').getByRole('button', { name: 'Notifications' })
    await topBell.click()
    await panel.waitFor()
    const topBox = await topBell.boundingBox()
    panelBox = await settledBox(panel)
    assert.equal(Math.round(panelBox.y), Math.round(topBox.y + topBox.height + 8))
    assert.equal(Math.round(panelBox.x + panelBox.width), Math.round(topBox.x + topBox.width))
    await page.mouse.click(500, 600)
    await panel.waitFor({ state: 'detached' })

    // The account menu signs out.
    await sidebar(page).getByTestId('signed-in-name').click()
    await page.getByRole('menuitem', { name: 'Sign out' }).click()
    await page.getByRole('heading', { name: 'Welcome back to Orlavex' }).waitFor()
    assert.equal(hash(page), '#/login')
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('keeps the Admin group from members and the help rail from compact windows; the tour and documentation open from the rail', async () => {
    const member = await register('Mara Member')
    const { page, context, problems } = await openPage({ width: 1200, height: 800 })
    await signIn(page, server.baseUrl, member, '/')
    await page.getByText('No active reading plans yet — start one to build a daily habit').waitFor()
    assert.equal(await sidebar(page).getByRole('link', { name: 'Admin Panel' }).count(), 0)
    assert.equal(await page.getByRole('button', { name: 'Start tour' }).count(), 0, 'no help rail below 1280 px')

    await page.setViewportSize({ width: 1366, height: 860 })
    await page.getByRole('button', { name: 'Start tour' }).click()
    const tour = page.getByRole('dialog')
    await tour.getByRole('heading', { name: 'Welcome to Orlavex' }).waitFor()
    await page.keyboard.press('ArrowRight')
    await tour.getByRole('heading', { name: 'Read & Study Scripture' }).waitFor()
    await tour.getByRole('button', { name: 'Step 6' }).click()
    await tour.getByRole('button', { name: 'Get started' }).click()
    await tour.waitFor({ state: 'detached' })
    await page.getByRole('button', { name: 'Start tour' }).click()
    await page.getByRole('dialog').getByRole('heading', { name: 'Welcome to Orlavex' }).waitFor()
    await page.keyboard.press('Escape')
    await page.getByRole('dialog').waitFor({ state: 'detached' })

    await page.getByRole('button', { name: /^Documentation/ }).click()
    const docs = page.getByRole('dialog', { name: 'Documentation' })
    await docs.getByRole('heading', { name: 'Quick Start' }).waitFor()
    await docs.getByRole('button', { name: 'Sunday Presenter' }).click()
    await docs.getByRole('heading', { name: 'Setting Up Displays' }).waitFor()
    await docs.getByRole('button', { name: 'Presenting live' }).click()
    await docs.getByRole('heading', { name: 'Presenting Live' }).waitFor()
    await page.keyboard.press('Escape')
    await docs.waitFor({ state: 'detached' })
    await page.getByRole('button', { name: /^Documentation/ }).click()
    await docs.getByRole('heading', { name: 'Presenting Live' }).waitFor()
    await page.keyboard.press('Escape')
    assert.deepEqual(problems, [])
    await context.close()
  })
})
