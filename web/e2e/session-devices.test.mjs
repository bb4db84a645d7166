// Sessions across tabs and devices in Chromium against the real companion
// server: tabs that restore at once keep each other signed in, a wrong
// password never brings back whoever was signed in before, and signing out
// ends this device's session unless the user asks for every device.
// Needs build/server/orlavex-server.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { builtFrontEnd, launchChromium, openAppPage, registerAccount, signIn } from './support/app.mjs'
import { startServer } from './support/server.mjs'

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

const hash = (page) => new URL(page.url()).hash
const signedInName = (page) => page.getByTestId('signed-in-name')
const signInHeading = (page) => page.getByRole('heading', { name: 'Welcome back to Orlavex' })
const stored = (page) =>
  page.evaluate(() => ({ session: localStorage.getItem('orlavex:session'), offlineUser: localStorage.getItem('orlavex:offline-user') }))

/** The page's store "auth", reached through the mounted app (there is no settings screen yet). */
const callAuthStore = (page, action) =>
  page.evaluate((name) => document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('auth')[name](), action)

/** A signed-in page on the dashboard, in a browser context of its own (a device). */
async function device(account, init) {
  const opened = await openAppPage(browser, server.baseUrl)
  if (init) await opened.context.addInitScript(init)
  await signIn(opened.page, server.baseUrl, account, '/')
  await signedInName(opened.page).waitFor()
  return opened
}

describe('sessions across tabs and devices', () => {
  for (const [variant, init] of [
    ['with Web Locks', null],
    // Webviews without Web Locks: the server's grace for a just-rotated token answers both tabs.
    ['without Web Locks', () => Object.defineProperty(Navigator.prototype, 'locks', { get: () => undefined })],
  ]) {
    it(`keeps two tabs reloaded together signed in (${variant})`, async () => {
      const account = await registerAccount(server.baseUrl, { displayName: 'Tabitha Tabs' })
      const { page, context, problems } = await device(account, init)
      const second = await context.newPage()
      await second.goto(`${server.baseUrl}/#/`)
      await signedInName(second).waitFor()

      for (let round = 0; round < 4; round++) {
        await Promise.all([page.reload(), second.reload()])
        await Promise.all([signedInName(page).waitFor(), signedInName(second).waitFor()])
      }
      assert.equal(hash(page), '#/')
      assert.equal(hash(second), '#/')
      assert.equal((await stored(page)).session, '1')
      assert.deepEqual(problems, [])
      await context.close()
    })
  }

  it('shows no one signed in after a wrong password following an offline start', async () => {
    const previous = await registerAccount(server.baseUrl, { displayName: 'Priscilla Previous' })
    const next = await registerAccount(server.baseUrl, { displayName: 'Nathan Next' })
    const { page, context } = await device(previous)

    // The server cannot be reached when the app starts: the cached user is kept offline.
    await context.route(`${server.baseUrl}/api/**`, (route) => route.abort('connectionrefused'))
    await page.goto(`${server.baseUrl}/#/bible`)
    await page.reload()
    await page.waitForFunction(() => location.hash === '#/bible' && !!document.querySelector('.o-sidebar'))
    await page.goto(`${server.baseUrl}/#/login`)
    await signInHeading(page).waitFor()

    // Back online, someone else mistypes their password.
    await context.unroute(`${server.baseUrl}/api/**`)
    await page.getByLabel('Email').fill(next.email)
    await page.getByLabel('Password').fill('Not-the-password1')
    await page.getByRole('button', { name: 'Sign in' }).click()
    await page.getByRole('alert').waitFor()

    assert.deepEqual(await stored(page), { session: null, offlineUser: null })
    await page.goto(`${server.baseUrl}/#/`)
    await page.waitForURL((url) => url.hash === '#/login?redirect=/')
    assert.equal(await signedInName(page).count(), 0)
    await context.close()
  })

  it('signs out one device and leaves the other signed in', async () => {
    const account = await registerAccount(server.baseUrl, { displayName: 'Dorcas Devices' })
    const laptop = await device(account)
    const phone = await device(account)

    await signedInName(laptop.page).click()
    await laptop.page.getByRole('menuitem', { name: 'Sign out' }).click()
    await signInHeading(laptop.page).waitFor()

    phone.apiCalls.length = 0
    await phone.page.reload()
    await signedInName(phone.page).waitFor()
    assert.ok(phone.apiCalls.includes('POST /api/auth/refresh'), 'the phone renewed its own session')
    assert.equal(hash(phone.page), '#/')
    await laptop.context.close()
    await phone.context.close()
  })

  it('signs out every device with "Sign out everywhere"', async () => {
    const account = await registerAccount(server.baseUrl, { displayName: 'Eunice Everywhere' })
    const laptop = await device(account)
    const phone = await device(account)

    await callAuthStore(laptop.page, 'logoutEverywhere')
    await signInHeading(laptop.page).waitFor()
    assert.equal(hash(laptop.page), '#/login')

    await phone.page.reload()
    await phone.page.waitForURL((url) => url.hash.startsWith('#/login'))
    await signInHeading(phone.page).waitFor()
    assert.equal((await stored(phone.page)).session, null)
    await laptop.context.close()
    await phone.context.close()
  })
})
