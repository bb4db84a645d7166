// The settings screen in Chromium against the real companion server: a new
// display name reaches the shell, the theme changes at once and stays, and a
// changed password ends the session and is the one that signs in afterwards.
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

async function openSettings(account, options) {
  const opened = await openAppPage(browser, server.baseUrl, options)
  await signIn(opened.page, server.baseUrl, account, '/settings')
  await opened.page.getByRole('heading', { name: 'Profile', level: 2 }).waitFor()
  return opened
}

describe('settings in a browser', () => {
  it('saves a new display name, which the shell shows and a reload keeps', async () => {
    const account = await registerAccount(server.baseUrl, { displayName: 'Ruth Okafor' })
    const { page, context, problems } = await openSettings(account)
    await page.getByLabel('Display name').fill('  Ruth O. Okafor ')
    await page.getByRole('button', { name: 'Save changes' }).click()
    await page.getByText('Profile saved').waitFor()
    await page.getByTestId('signed-in-name').getByText('Ruth O. Okafor').waitFor()
    const cached = await page.evaluate(() => JSON.parse(localStorage.getItem('orlavex:offline-user')).user.displayName)
    assert.equal(cached, 'Ruth O. Okafor')

    await page.reload()
    await page.getByTestId('signed-in-name').getByText('Ruth O. Okafor').waitFor()
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('changes the theme from the keyboard; it applies at once and stays after a reload', async () => {
    const account = await registerAccount(server.baseUrl)
    const { page, context, problems } = await openSettings(account, { colorScheme: 'light' })
    const isDark = () => page.evaluate(() => document.documentElement.classList.contains('dark'))
    assert.equal(await isDark(), false)

    // From the selected section item, Tab walks the list to "Appearance".
    await page.getByRole('button', { name: 'Profile', exact: true }).focus()
    for (let i = 0; i < 6; i++) await page.keyboard.press('Tab')
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Appearance')
    await page.keyboard.press('Enter')
    await page.getByRole('heading', { name: 'Appearance', level: 2 }).waitFor()
    await page.getByRole('button', { name: 'Dark', exact: true }).focus()
    await page.keyboard.press('Space')
    assert.equal(await isDark(), true)
    assert.equal(await page.getByRole('button', { name: 'Dark', exact: true }).getAttribute('aria-pressed'), 'true')

    await page.reload()
    await page.getByRole('heading', { name: 'Profile', level: 2 }).waitFor()
    assert.equal(await isDark(), true)
    assert.deepEqual(problems, [])
    await context.close()
  })

  it('changes the password: the session ends, the old password is refused and the new one signs in', async () => {
    const account = await registerAccount(server.baseUrl)
    // The wrong current password is a 400 the browser logs.
    const { page, context, problems } = await openSettings(account, { ignoreConsole: (text) => text.includes('status of 400') })
    await page.locator('.o-settings-list').getByRole('button', { name: 'Security' }).click()
    const fill = async (current, next, confirmation) => {
      await page.getByLabel('Current password').fill(current)
      await page.getByLabel('New password', { exact: true }).fill(next)
      await page.getByLabel('Confirm new password').fill(confirmation)
      await page.getByRole('button', { name: 'Update password' }).click()
    }
    await fill(account.password, 'Shepherd23', 'Shepherd32')
    await page.getByText('New password and confirmation do not match.').waitFor()
    await fill('not-my-password', 'Shepherd23', 'Shepherd23')
    await page.getByText('The current password is incorrect.').waitFor()

    await fill(account.password, 'Shepherd23', 'Shepherd23')
    await page.waitForURL((url) => url.hash.startsWith('#/login'))
    await page.getByRole('heading', { name: 'Welcome back to Orlavex' }).waitFor()

    const tryLogin = (password) =>
      fetch(`${server.baseUrl}/api/auth/login`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ email: account.email, password }),
      })
    assert.equal((await tryLogin(account.password)).status, 401)
    // The token the session was started with is no longer accepted.
    const me = await fetch(`${server.baseUrl}/api/users/me`, { headers: { Authorization: `Bearer ${account.token}` } })
    assert.equal(me.status, 401)

    await signIn(page, server.baseUrl, { email: account.email, password: 'Shepherd23' }, '/settings')
    await page.getByRole('heading', { name: 'Profile', level: 2 }).waitFor()
    assert.equal(hash(page), '#/settings')
    assert.deepEqual(problems, [])
    await context.close()
  })
})
