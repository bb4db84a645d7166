// Every screen of the route table, signed out and signed in, in the light and
// the dark theme, checked in Chromium with axe-core against the WCAG 2.1 A and
// AA rules; any violation fails the run. The list of routes is read from the
// running app's own router, so a screen added to the table is checked without
// touching this file (a route with path parameters needs a sample below).
// A table of states that a route reaches only by interaction (open menus and
// dialogs, other reading papers, a loaded presenter, the overlay) is checked
// the same way.
// Needs build/server/orlavex-server and the Bible importer.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { appContext, builtFrontEnd, launchChromium, registerAccount, sharedBibleDb } from './support/app.mjs'
import { startServer } from './support/server.mjs'
import { AXE_TAGS, axeViolations, describeViolations, settle } from './support/axe.mjs'

const ADMIN_EMAIL = 'a11y-admin@example.org'
let server
let browser
let admin
let planId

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

before(async () => {
  server = await startServer({ webRoot: await builtFrontEnd(), bibleDb: await sharedBibleDb(['KJV']), adminEmail: ADMIN_EMAIL })
  browser = await launchChromium()
  // An administrator with something on every screen: a published plan of two
  // days (dashboard, plans, plan detail) and a second member (admin lists).
  admin = await registerAccount(server.baseUrl, { displayName: 'Grace Whitfield', email: ADMIN_EMAIL })
  await registerAccount(server.baseUrl, { displayName: 'Samuel Osei' })
  const plan = await api(admin.token, 'POST', '/api/plans', { title: 'Psalms of comfort', description: 'Two days in the Psalms', isPublic: true })
  await api(admin.token, 'POST', `/api/plans/${plan.id}/days`, { dayNumber: 1, title: 'The shepherd', verseRefs: ['PSA.23.1'] })
  await api(admin.token, 'POST', `/api/plans/${plan.id}/days`, { dayNumber: 2, title: 'Refuge', verseRefs: ['PSA.46.1'] })
  await api(admin.token, 'POST', `/api/plans/${plan.id}/publish`)
  planId = plan.id
})

after(async () => {
  await browser?.close()
  await server?.stop()
})

/**
 * Parameters for routes whose paths need them, by route name. A new route with
 * parameters fails the test until it gets a sample here.
 */
const SAMPLE_PARAMS = {
  'plan-detail': () => ({ id: String(planId) }),
  'not-found': () => ({ pathMatch: ['no-such-page'] }),
}

async function openApp({ theme, signedIn }) {
  const context = await appContext(browser, server.baseUrl, { viewport: { width: 1366, height: 860 } })
  await context.addInitScript((value) => localStorage.setItem('orlavex:theme', value), theme)
  const page = await context.newPage()
  if (signedIn) {
    await page.goto(`${server.baseUrl}/#/login`)
    await page.getByLabel('Email').fill(admin.email)
    await page.getByLabel('Password').fill(admin.password)
    await page.getByRole('button', { name: 'Sign in' }).click()
    await page.waitForURL((url) => !url.hash.startsWith('#/login'))
  } else {
    await page.goto(`${server.baseUrl}/#/login`)
  }
  await settle(page)
  return { page, context }
}

/** Every named route of the app's own router, as a path to visit. */
async function routeTable(page) {
  const records = await page.evaluate(() => {
    const router = document.querySelector('#app').__vue_app__.config.globalProperties.$router
    return router.getRoutes().filter((route) => route.name && !String(route.name).startsWith('__')).map((route) => ({ name: String(route.name), path: route.path }))
  })
  const missing = records.filter((route) => route.path.includes(':') && !SAMPLE_PARAMS[route.name]).map((route) => route.name)
  assert.deepEqual(missing, [], 'routes with parameters need a sample in SAMPLE_PARAMS')
  return page.evaluate(
    ({ records, params }) => {
      const router = document.querySelector('#app').__vue_app__.config.globalProperties.$router
      return records.map(({ name }) => ({ name, path: router.resolve({ name, params: params[name] ?? {} }).fullPath }))
    },
    { records, params: Object.fromEntries(Object.entries(SAMPLE_PARAMS).map(([name, make]) => [name, make()])) },
  )
}

async function visit(page, path) {
  // The router's own push settles once the screen (loaded lazily) is in place,
  // after any redirect of the session guard.
  await page.evaluate((target) => document.querySelector('#app').__vue_app__.config.globalProperties.$router.push(target).catch(() => {}), path)
  await settle(page)
}

describe('WCAG 2.1 AA on every route', () => {
  for (const signedIn of [false, true]) {
    for (const theme of ['light', 'dark']) {
      it(`${signedIn ? 'signed in' : 'signed out'}, ${theme} theme: no violation on any route`, async () => {
        const { page, context } = await openApp({ theme, signedIn })
        try {
          const routes = await routeTable(page)
          assert.ok(routes.some((route) => route.name === 'bible'), 'the route table was read from the router')
          const failures = []
          for (const route of routes) {
            await visit(page, route.path)
            const dark = await page.evaluate(() => document.documentElement.classList.contains('dark'))
            assert.equal(dark, theme === 'dark', `${route.path} is drawn in the ${theme} theme`)
            const violations = await axeViolations(page)
            if (violations.length) failures.push(`${route.name} (${route.path} → ${new URL(page.url()).hash}):\n${describeViolations(violations)}`)
          }
          assert.equal(failures.join('\n\n'), '', `axe (${AXE_TAGS.join(', ')}) found violations`)
        } finally {
          await context.close()
        }
      })
    }
  }
})

/** States reached by interaction: a start route, then what the person does. */
const STATES = [
  ['command palette', '/', (page) => page.keyboard.press('Control+k').then(() => page.getByRole('dialog').waitFor())],
  ['notifications panel', '/', (page) => page.getByRole('button', { name: 'Notifications' }).first().click().then(() => page.getByRole('heading', { name: 'Notifications' }).waitFor())],
  ['account menu', '/', (page) => page.locator('.o-sidebar__chip').click().then(() => page.getByRole('menuitem').first().waitFor())],
  ['collapsed sidebar', '/', (page) => page.getByRole('button', { name: 'Collapse sidebar' }).click().then(() => page.getByRole('button', { name: 'Expand sidebar' }).waitFor())],
  ['verse menu', '/bible', async (page) => {
    await page.locator('[data-verse="1"]').first().click({ button: 'right' })
    await page.getByRole('menu').waitFor()
  }],
  ['chapter picker', '/bible', async (page) => {
    await page.getByRole('button', { name: /choose a chapter$/ }).click()
    await page.getByRole('dialog', { name: 'Genesis' }).waitFor()
  }],
  ...['Sepia', 'Soft grey'].map((paper) => [`reading appearance, ${paper} paper`, '/bible', async (page) => {
    await page.locator('[data-verse="1"]').first().waitFor()
    await page.getByRole('button', { name: 'Reading appearance' }).click()
    await page.getByRole('dialog', { name: 'Reading appearance' }).getByRole('button', { name: paper }).click()
  }]),
  ['presenter with John 3 loaded', '/presenter', loadJohn3],
  ['presenter overlay', '/presenter', async (page) => {
    await loadJohn3(page)
    await page.getByRole('button', { name: 'Open display' }).click()
    await page.getByRole('dialog', { name: 'Presenter overlay' }).waitFor()
  }],
]

async function loadJohn3(page) {
  await page.getByLabel('Search books').fill('John')
  await page.getByRole('button', { name: /^John 21 ch$/ }).click()
  await page.getByRole('button', { name: 'Chapter 3', exact: true }).click()
  await page.getByRole('heading', { name: 'Slides · 36' }).waitFor()
}

describe('WCAG 2.1 AA in states reached by interaction', () => {
  for (const theme of ['light', 'dark']) {
    it(`${theme} theme: no violation in any state`, async () => {
      const { page, context } = await openApp({ theme, signedIn: true })
      try {
        const failures = []
        for (const [state, route, reach] of STATES) {
          // Each state starts from a freshly loaded route, so none inherits another's open layers.
          await page.goto(`${server.baseUrl}/#${route}`)
          await page.reload()
          await settle(page)
          await reach(page)
          await settle(page)
          const violations = await axeViolations(page, { popupsOpen: true })
          if (violations.length) failures.push(`${state}:\n${describeViolations(violations)}`)
        }
        assert.equal(failures.join('\n\n'), '', `axe (${AXE_TAGS.join(', ')}) found violations`)
      } finally {
        await context.close()
      }
    })
  }
})
