// The administration screen in Chromium against the real companion server:
// an administrator finds a member by a fragment of their e-mail address,
// makes them a Presenter and resets their password, and the member signs in
// with the temporary password, once. Needs build/server/orlavex-server.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { builtFrontEnd, launchChromium, openAppPage, registerAccount, signIn } from './support/app.mjs'
import { startServer } from './support/server.mjs'

const ADMIN = { email: 'agnes@example.org', password: 'Passw0rd!admin', displayName: 'Agnes Admin' }

let server
let browser

before(async () => {
  const webRoot = await builtFrontEnd()
  server = await startServer({ webRoot, adminEmail: ADMIN.email })
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await server?.stop()
})

async function login(email, password) {
  return fetch(`${server.baseUrl}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password }),
  })
}

describe('administration in a browser', () => {
  it('finds a member by e-mail, makes them a Presenter, resets their password, and the member signs in with it', async () => {
    await registerAccount(server.baseUrl, ADMIN)
    for (const name of ['Hugo Hale', 'Ivy Irving']) await registerAccount(server.baseUrl, { displayName: name })
    const member = await registerAccount(server.baseUrl, {
      displayName: 'Ruth Okafor',
      email: 'ruth.okafor@stmarks-parish.org',
      password: 'Passw0rd!ruth',
    })

    const { page, context, problems } = await openAppPage(browser, server.baseUrl)
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.baseUrl })
    await signIn(page, server.baseUrl, ADMIN, '/admin')
    await page.getByRole('heading', { level: 1, name: 'Admin', exact: true }).waitFor()
    await page.getByTestId('stat-total').getByText('4').waitFor()

    await page.getByRole('tab', { name: /Users/ }).click()
    await page.getByPlaceholder('Search by name or email…').fill('marks-par')
    await page.getByTestId('page-summary').getByText('Showing 1–1 of 1').waitFor()
    const row = page.getByTestId(`user-row-${member.email}`)
    assert.equal(await page.locator('.admin-table__row').count(), 1)
    assert.equal(await row.count(), 1)

    // From the keyboard: the name in the row opens the panel.
    await row.getByRole('button', { name: 'Ruth Okafor' }).focus()
    await page.keyboard.press('Enter')
    const panel = page.locator('.admin-panel')
    await panel.getByRole('heading', { name: 'User Details' }).waitFor()
    await panel.getByLabel('Role').selectOption('Presenter')
    await row.locator('.role-badge', { hasText: 'Presenter' }).waitFor()

    await panel.getByRole('button', { name: 'Reset Password' }).click()
    const dialog = page.getByRole('dialog', { name: 'Password Reset' })
    const shown = dialog.getByTestId('temporary-password')
    await shown.waitFor()
    const temporary = (await shown.textContent()).trim()
    assert.match(temporary, /^[A-Za-z0-9]{12,}$/)
    await dialog.getByRole('button', { name: 'Copy' }).click()
    await dialog.getByRole('button', { name: 'Copied!' }).waitFor()
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), temporary)
    await dialog.getByRole('button', { name: 'Done' }).click()
    await dialog.waitFor({ state: 'detached' })
    assert.equal(await page.getByText(temporary).count(), 0, 'the password is gone once the dialog closes')
    assert.deepEqual(problems, [])
    await context.close()

    // The member's old session is over; the temporary password opens one sign-in.
    const old = await fetch(`${server.baseUrl}/api/users/me`, { headers: { Authorization: `Bearer ${member.token}` } })
    assert.equal(old.status, 401)
    const memberPage = await openAppPage(browser, server.baseUrl)
    await signIn(memberPage.page, server.baseUrl, { email: member.email, password: temporary }, '/')
    await memberPage.page.getByTestId('signed-in-name').getByText('Ruth Okafor').waitFor()
    const cached = await memberPage.page.evaluate(() => JSON.parse(localStorage.getItem('orlavex:offline-user')))
    assert.equal(cached.user.role, 'Presenter')
    assert.deepEqual(memberPage.problems, [])
    await memberPage.context.close()

    const again = await login(member.email, temporary)
    assert.equal(again.status, 401)
    assert.match((await again.json()).description, /already been used/)
  })
})
