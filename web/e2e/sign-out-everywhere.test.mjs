// "Sign out everywhere" in Chromium against the real companion server when
// the request does not get through: the card says the other devices are still
// signed in, this device stays, and "Try again" then signs every device out.
// Needs build/server/orlavex-server.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { builtFrontEnd, launchChromium, openAppPage, registerAccount, signIn } from './support/app.mjs'
import { lowContrastTexts } from './support/contrast.mjs'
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

// The cut request is logged by the browser; the card says the rest.
const cutRequest = (text) => /ERR_FAILED|ERR_INTERNET_DISCONNECTED|net::/.test(text)

describe('sign out everywhere in a browser', () => {
  it('says the other devices are still signed in when the request fails, and signs them out on a retry', async () => {
    const account = await registerAccount(server.baseUrl, { displayName: 'Lydia Thyatira' })
    const phone = await openAppPage(browser, server.baseUrl)
    await signIn(phone.page, server.baseUrl, account, '/')
    await phone.page.getByTestId('signed-in-name').waitFor()

    for (const colorScheme of ['light', 'dark']) {
      const laptop = await openAppPage(browser, server.baseUrl, { colorScheme, ignoreConsole: cutRequest })
      await signIn(laptop.page, server.baseUrl, account, '/settings')
      const { page } = laptop
      await page.locator('.o-settings-list').getByRole('button', { name: 'Security' }).click()
      await page.getByText('Sign out everywhere').waitFor()

      await page.route('**/api/auth/logout', (route) => route.abort('internetdisconnected'))
      await page.getByRole('button', { name: 'Sign out', exact: true }).focus()
      await page.keyboard.press('Enter')
      const notice = page.getByRole('alert').filter({ hasText: 'Your other devices are still signed in.' })
      await notice.waitFor()
      assert.match(await notice.innerText(), /Your other devices are still signed in\. Can't reach the Orlavex server\./)
      assert.equal(new URL(page.url()).hash, '#/settings')
      assert.deepEqual(await lowContrastTexts(page, '.settings-card'), [], `security card with its notice, ${colorScheme}`)
      await page.unroute('**/api/auth/logout')

      if (colorScheme === 'dark') {
        await page.getByRole('button', { name: 'Try again' }).focus()
        await page.keyboard.press('Enter')
        await page.waitForURL((url) => url.hash.startsWith('#/login'))
      }
      assert.deepEqual(laptop.problems, [])
      await laptop.context.close()
      if (colorScheme === 'light') {
        // Nothing was ended: the phone is still signed in.
        await phone.page.reload()
        await phone.page.getByTestId('signed-in-name').waitFor()
      }
    }

    // The phone was signed out by the retry.
    await phone.page.reload()
    await phone.page.waitForURL((url) => url.hash.startsWith('#/login'))
    await phone.context.close()
  })
})
