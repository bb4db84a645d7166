// Signing up, in and out in Chromium against the real companion server.
// Most tests use the server's own copy of the front end; the last one serves
// it from a separate static server as well, so that the page can still be
// loaded after the companion server is stopped. Needs
// build/server/orlavex-server.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { builtFrontEnd, launchChromium, openAppPage, registerAccount as register, serveStatic } from './support/app.mjs'
import { startServer } from './support/server.mjs'

const PASSWORD = 'Passw0rd!session'

let statics
let server
// Kept apart from `server`, which the last test stops.
let apiBaseUrl
let browser

before(async () => {
  const webRoot = await builtFrontEnd()
  statics = await serveStatic(webRoot)
  server = await startServer({
    webRoot,
    adminEmail: 'grace@example.org',
    extraArgs: ['--allowed-origins', `orlavex://localhost,${statics.origin}`],
  })
  apiBaseUrl = server.baseUrl
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await server?.stop()
  await statics?.close()
})

/** A fresh browser profile whose page records errors and every call to the server's API. */
const openPage = ({ colorScheme = 'light', ignoreConsole } = {}) =>
  openAppPage(browser, apiBaseUrl, { colorScheme, ignoreConsole })

/** Registers an account through the API (a Member: only grace@example.org administers this server). */
const registerAccount = (displayName) => register(server.baseUrl, { displayName, password: PASSWORD })

const hash = (page) => new URL(page.url()).hash

async function fillSignIn(page, { email, password = PASSWORD }) {
  await page.getByLabel('Email').fill(email)
  await page.getByLabel('Password').fill(password)
  await page.getByRole('button', { name: 'Sign in with email' }).click()
}

describe('session in a browser', () => {
  it('registers the administrator named at the server\'s start, stays signed in across a reload, and signs out', async () => {
    const { page, context, problems, apiCalls } = await openPage()
    await page.goto(`${server.baseUrl}/`)
    await page.getByRole('heading', { name: 'Welcome back to Orlavex' }).waitFor()
    assert.equal(hash(page), '#/login?redirect=/')
    assert.deepEqual(apiCalls, [], 'a visitor without a session must not reach the server')

    await page.getByRole('link', { name: 'Create one' }).click()
    await page.getByRole('heading', { name: 'Create your account' }).waitFor()
    await page.getByLabel('Display name').fill('Grace Whitfield')
    await page.getByLabel('Email').fill('grace@example.org')
    await page.getByLabel('Password').fill(PASSWORD)
    await page.getByRole('button', { name: 'Create account' }).click()

    await page.getByTestId('signed-in-name').waitFor()
    assert.equal(hash(page), '#/')
    assert.equal(await page.getByTestId('signed-in-name').textContent(), 'Grace Whitfield')
    // The account named at the server's start administers it: the sidebar offers the administration.
    await page.getByRole('link', { name: 'Admin Panel' }).waitFor()
    const stored = await page.evaluate(() => ({
      session: localStorage.getItem('orlavex:session'),
      refresh: localStorage.getItem('orlavex:rt'),
      cache: JSON.parse(localStorage.getItem('orlavex:offline-user')),
    }))
    assert.equal(stored.session, '1')
    assert.ok(stored.refresh, 'the browser keeps the refresh token')
    assert.equal(stored.cache.schemaVersion, 1)
    assert.equal(stored.cache.user.role, 'Admin')

    // A restart of the page: the access token is gone, the refresh token brings the user back.
    apiCalls.length = 0
    await page.reload()
    await page.getByTestId('signed-in-name').waitFor()
    assert.equal(hash(page), '#/')
    // One restore; the dashboard then loads the user's notes and plans.
    assert.deepEqual(apiCalls.filter((call) => call.includes('/api/auth/')), ['POST /api/auth/refresh'])
    const rotated = await page.evaluate(() => localStorage.getItem('orlavex:rt'))
    assert.notEqual(rotated, stored.refresh, 'the server rotates the refresh token')

    await page.getByTestId('signed-in-name').click()
    await page.getByRole('menuitem', { name: 'Sign out' }).click()
    await page.getByRole('heading', { name: 'Welcome back to Orlavex' }).waitFor()
    assert.equal(hash(page), '#/login')
    assert.ok(apiCalls.includes('POST /api/auth/logout'))
    const left = await page.evaluate(() => Object.keys(localStorage).filter((key) => /session|rt|offline-user/.test(key)))
    assert.deepEqual(left, [])
    // The refresh token that was signed out no longer works.
    const refused = await fetch(`${server.baseUrl}/api/auth/refresh`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refreshToken: rotated }),
    })
    assert.equal(refused.status, 401)

    await page.reload()
    await page.getByRole('heading', { name: 'Welcome back to Orlavex' }).waitFor()
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('takes a visitor from a protected route to sign-in and back there; guards the guest and admin routes', async () => {
    await registerAccount('Admin placeholder') // makes sure the next account is not the first
    const member = await registerAccount('Mara Member')
    const { page, context, problems } = await openPage()
    await page.goto(`${server.baseUrl}/#/bible`)
    await page.getByRole('heading', { name: 'Welcome back to Orlavex' }).waitFor()
    assert.equal(hash(page), '#/login?redirect=/bible')

    // A wrong password: the server's sentence under the form, the fields kept.
    await fillSignIn(page, { email: member.email, password: 'Wrong-pass1' })
    await page.getByRole('alert').getByText('The e-mail address or password is incorrect.').waitFor()
    assert.equal(await page.getByLabel('Email').inputValue(), member.email)
    assert.ok(problems.some((p) => p.includes('[Orlavex Error]')), 'the failure ends in the error handler\'s log')
    problems.length = 0

    await fillSignIn(page, member)
    await page.waitForURL((url) => url.hash === '#/bible')

    await page.goto(`${server.baseUrl}/#/login`)
    await page.waitForURL((url) => url.hash === '#/')
    await page.goto(`${server.baseUrl}/#/register`)
    await page.waitForURL((url) => url.hash === '#/')
    await page.goto(`${server.baseUrl}/#/admin`)
    await page.waitForURL((url) => url.hash === '#/')
    await page.getByRole('heading', { level: 1, name: /^Good (morning|afternoon|evening), Mara Member$/ }).waitFor()
    await context.close()
  })

  it('lets the administrator open the administration route', async () => {
    const { page, context } = await openPage()
    await page.goto(`${server.baseUrl}/#/login?redirect=/admin`)
    await fillSignIn(page, { email: 'grace@example.org' })
    await page.waitForURL((url) => url.hash === '#/admin')
    await page.getByRole('heading', { level: 1, name: 'Admin', exact: true }).waitFor()
    await context.close()
  })

  it('never calls the server from the presenter window or the download page, signed in or not', async () => {
    const member = await registerAccount('Dana Display')
    // The download page asks for a release manifest, which this server has
    // none of; the browser reports that 404 on its console.
    const { page, context, apiCalls, problems } = await openPage({ ignoreConsole: (text) => text.includes('status of 404') })
    for (const route of ['/download/desktop', '/presenter-display', '/presenter-display?monitor=1']) {
      await page.goto(`${server.baseUrl}/#${route}`)
      await page.waitForTimeout(300)
    }
    await page.goto(`${server.baseUrl}/#/download/desktop`)
    await page.getByRole('heading', { name: 'Orlavex Desktop' }).waitFor()
    assert.deepEqual(apiCalls, [])

    await page.goto(`${server.baseUrl}/#/login`)
    // The dashboard loads the member's notes and plans; those calls end before the count starts.
    const dashboardLoads = ['/api/notes', '/api/plans'].map((path) =>
      page.waitForResponse((response) => new URL(response.url()).pathname === path),
    )
    await fillSignIn(page, member)
    await page.getByTestId('signed-in-name').waitFor()
    await Promise.all(dashboardLoads)
    apiCalls.length = 0
    // New page loads: no access token in memory, a stored session that would need a restore.
    for (const route of ['/download/desktop', '/presenter-display']) {
      await page.goto(`${server.baseUrl}/#${route}`)
      await page.reload()
      await page.waitForTimeout(300)
    }
    assert.deepEqual(apiCalls, [])
    await page.goto(`${server.baseUrl}/#/download/desktop`)
    await page.getByRole('link', { name: 'Use the web app instead' }).click()
    // Leaving the download page for the app restores the session as usual.
    await page.getByTestId('signed-in-name').waitFor()
    assert.deepEqual(apiCalls.filter((call) => call.includes('/api/auth/')), ['POST /api/auth/refresh'])
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('shows the not-found page for unknown addresses, leading to sign-in', async () => {
    const { page, context, problems } = await openPage()
    await page.goto(`${server.baseUrl}/#/setings`)
    await page.getByRole('heading', { name: 'Page not found' }).waitFor()
    await page.getByRole('button', { name: 'Back to dashboard' }).click()
    await page.getByRole('heading', { name: 'Welcome back to Orlavex' }).waitFor()
    assert.equal(hash(page), '#/login?redirect=/')
    assert.deepEqual(problems, [])
    await context.close()
  })

  // Stops the companion server: keep this test last.
  it('keeps an offline session on the offline-ready routes when the server is down', async () => {
    const member = await registerAccount('Olive Offline')
    const { page, context } = await openPage()
    await page.goto(`${statics.origin}/#/login?redirect=/bible`)
    await fillSignIn(page, member)
    await page.waitForURL((url) => url.hash === '#/bible')

    await server.stop()
    server = null
    await page.reload()
    await page.waitForFunction(() => location.hash === '#/bible' && !!document.querySelector('#app')?.childElementCount)
    await page.waitForTimeout(300)
    assert.equal(hash(page), '#/bible', 'the reader stays open on the cached user')
    const cached = await page.evaluate(() => JSON.parse(localStorage.getItem('orlavex:offline-user')).user.displayName)
    assert.equal(cached, 'Olive Offline')
    assert.equal(await page.evaluate(() => localStorage.getItem('orlavex:session')), '1', 'the session outlives the outage')

    await page.goto(`${statics.origin}/#/`)
    await page.waitForURL((url) => url.hash === '#/login?redirect=/')
    await page.goto(`${statics.origin}/#/bible`)
    await page.waitForURL((url) => url.hash === '#/bible')
    await context.close()
  })
})
