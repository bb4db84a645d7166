// The update button in Chromium against the real companion server, with a
// stand-in for the native host's bridge (the button exists only inside the
// host): it offers a newer release, shows each phase of an install as the
// host reports it, reports a refused release, and after the restart the app
// comes back to the screen it was on. With ORLAVEX_SCREENSHOT_DIR set it
// also saves the sidebar's footer in every state, light and dark.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import path from 'node:path'
import { appContext, builtFrontEnd, launchChromium, registerAccount, signIn } from './support/app.mjs'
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

// The host's bridge as the page sees it: a credential store kept in session
// storage (so it survives the restart's reload), a check that finds 0.1.13,
// and an install call the test drives through window.__update.
function fakeHost() {
  let channels = 0
  class Channel {
    constructor(onmessage) {
      this.id = ++channels
      this.onmessage = onmessage
    }
    close() {}
    toJSON() {
      return `__CHANNEL__:${this.id}`
    }
  }
  window.__update = { installs: 0, channel: null, settle: null }
  window.__ORLAVEX_INTERNALS__ = {
    Channel,
    invoke(command, args = {}) {
      switch (command) {
        case 'check_app_update':
          return Promise.resolve({ hasUpdate: true, currentVersion: '0.1.12', availableVersion: '0.1.13' })
        case 'install_app_update':
          window.__update.installs++
          window.__update.channel = args.onEvent
          return new Promise((resolve, reject) => (window.__update.settle = { resolve, reject }))
        case 'get_stored_refresh_token':
          return Promise.resolve(sessionStorage.getItem('fake-credential'))
        case 'set_stored_refresh_token':
          sessionStorage.setItem('fake-credential', args.token)
          return Promise.resolve(null)
        case 'delete_stored_refresh_token':
          sessionStorage.removeItem('fake-credential')
          return Promise.resolve(null)
        default:
          return Promise.reject(`Command ${command} not found`)
      }
    },
    listen: () => () => {},
    emit: () => Promise.resolve(),
  }
}

const shotDir = process.env.ORLAVEX_SCREENSHOT_DIR

async function openPage(colorScheme) {
  const context = await appContext(browser, server.baseUrl, { viewport: { width: 1280, height: 800 }, colorScheme })
  await context.addInitScript(fakeHost)
  const page = await context.newPage()
  const account = await registerAccount(server.baseUrl, { displayName: 'Lydia Update' })
  await signIn(page, server.baseUrl, account, '/settings')
  return { page, context }
}

const button = (page) => page.getByTestId('update-button')
const send = (page, message) => page.evaluate((m) => window.__update.channel.onmessage(m), message)

async function shoot(page, name) {
  if (!shotDir) return
  await page.locator('.o-sidebar__footer').screenshot({ path: path.join(shotDir, `${name}.png`), animations: 'disabled' })
}

describe('update button', () => {
  for (const scheme of ['light', 'dark']) {
    it(`shows each phase of an install and reports a refused release (${scheme})`, async () => {
      const { page, context } = await openPage(scheme)
      try {
        await assert.doesNotReject(button(page).waitFor())
        assert.equal(await button(page).getAttribute('aria-label'), 'Update to v0.1.13')
        await page.getByTestId('update-dot').waitFor()
        await shoot(page, `${scheme}-offering`)

        // From the keyboard.
        await button(page).focus()
        await page.keyboard.press('Enter')
        await page.waitForFunction(() => window.__update.installs === 1)
        assert.match(await button(page).innerText(), /Checking/)
        assert.equal(await page.evaluate(() => localStorage.getItem('orlavex:update-return-route')), '/settings')
        await shoot(page, `${scheme}-checking`)

        await send(page, { event: 'Started', data: { contentLength: 1000 } })
        await send(page, { event: 'Progress', data: { chunkLength: 420 } })
        await page.waitForFunction(() => document.querySelector('[data-testid="update-button"]').innerText.includes('42%'))
        assert.equal(await button(page).getAttribute('aria-label'), 'Updating Orlavex 42')
        await shoot(page, `${scheme}-downloading`)

        await button(page).click({ force: true }) // ignored while the run is under way
        assert.equal(await page.evaluate(() => window.__update.installs), 1)

        await send(page, { event: 'Installing' })
        await page.waitForFunction(() => document.querySelector('[data-testid="update-button"]').innerText.includes('Installing'))
        await shoot(page, `${scheme}-installing`)

        await page.evaluate(() =>
          window.__update.settle.reject("The update's signature does not match: the download was altered or damaged"),
        )
        await page.getByText('Update failed').waitFor()
        await page.waitForFunction(() => document.querySelector('[data-testid="update-button"]').innerText.trim() === 'Update')
        assert.equal(await page.evaluate(() => localStorage.getItem('orlavex:update-return-route')), null)

        await page.getByRole('button', { name: 'Collapse sidebar' }).click()
        await page.waitForTimeout(300)
        await shoot(page, `${scheme}-collapsed-offering`)
        await button(page).click()
        await send(page, { event: 'Started', data: { contentLength: null } })
        await page.waitForTimeout(100)
        await shoot(page, `${scheme}-collapsed-downloading`)
      } finally {
        await context.close()
      }
    })
  }

  it('comes back to the same screen after the restart', async () => {
    const { page, context } = await openPage('light')
    try {
      await button(page).click()
      await send(page, { event: 'Started', data: { contentLength: 10 } })
      await send(page, { event: 'Progress', data: { chunkLength: 10 } })
      await send(page, { event: 'Installing' })
      await send(page, { event: 'Finished' })
      await page.waitForFunction(() => document.querySelector('[data-testid="update-button"]').innerText.includes('Restarting'))
      // The new version opens the app at its start page, in a fresh document.
      await page.goto(`${server.baseUrl}/?restarted#/`)
      await page.waitForURL((url) => url.hash === '#/settings')
      assert.equal(await page.evaluate(() => localStorage.getItem('orlavex:update-return-route')), null)
    } finally {
      await context.close()
    }
  })
})
