// The signed-in shell in the real host against the companion server: the
// dashboard inside the shell, the sidebar's navigation and collapse button,
// the command palette's shortcut and the account menu's sign-out. The server
// runs on a port of the test's own, and the test host points the page at it.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import path from 'node:path'
import { makeDataHome, startHost, removeDataHome } from './support/native-host.mjs'
import { PAGE_HELPERS } from './support/page.mjs'
import { startServer } from '../../web/e2e/support/server.mjs'

const PASSWORD = 'Passw0rd!native-shell'
const screens = process.env.ORLAVEX_SCREENS_DIR

// Runs in the page.
const PAGE = `${PAGE_HELPERS}
  const sidebar = () => document.querySelector('aside.o-sidebar')
  const sidebarLink = (name) => [...sidebar().querySelectorAll('a')].find((a) => (a.getAttribute('aria-label') ?? a.textContent).trim().startsWith(name))
`

async function call(server, method, path, body, token) {
  const response = await fetch(`${server.baseUrl}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  assert.ok(response.ok, `${method} ${path}: ${response.status} ${await response.clone().text()}`)
  const text = await response.text()
  return text ? JSON.parse(text) : null
}

test('the signed-in shell shows the dashboard, navigates from the sidebar and signs out from the account menu', async () => {
  const server = await startServer({ adminEmail: 'ada@example.org', allowedOrigins: ['orlavex://localhost'] })
  const dataHome = makeDataHome()
  let host
  try {
    const account = await call(server, 'POST', '/api/auth/register', { email: 'ada@example.org', password: PASSWORD, displayName: 'Ada Native' })
    const plan = await call(server, 'POST', '/api/plans', { title: 'Psalms in June', description: null, isPublic: false }, account.accessToken)
    await call(server, 'POST', `/api/plans/${plan.id}/days`, { dayNumber: 1, title: 'Day 1', verseRefs: ['PSA.1.1'] }, account.accessToken)
    await call(server, 'POST', `/api/plans/${plan.id}/publish`, undefined, account.accessToken)

    host = await startHost({ dataHome, apiBaseUrl: server.baseUrl })
    const dashboard = await host.eval(`${PAGE}
      await window.__ORLAVEX_INTERNALS__.invoke('delete_stored_refresh_token')
      await waitFor(() => heading() === 'Welcome back to Orlavex', 'the sign-in screen')
      fill('#login-email', 'ada@example.org')
      fill('#login-password', '${PASSWORD}')
      document.querySelector('form button[type="submit"]').click()
      await waitFor(() => /^Good (morning|afternoon|evening), Ada Native$/.test(heading() ?? ''), 'the dashboard')
      await waitFor(() => document.body.textContent.includes('1 active reading plan in progress'), 'the plans line')
      return {
        hash: location.hash,
        groups: [...sidebar().querySelectorAll('.o-sidebar__heading')].map((h) => h.textContent),
        badge: sidebarLink('Plans').querySelector('.o-sidebar__badge')?.textContent,
        updatePlace: !!sidebar().querySelector('.o-sidebar__update'),
        name: document.querySelector('[data-testid="signed-in-name"]').textContent,
      }`)
    assert.deepEqual(dashboard, {
      hash: '#/',
      groups: ['Study', 'Scripture', 'Sunday', 'Admin'],
      badge: '1',
      updatePlace: true,
      name: 'Ada Native',
    })
    if (screens) await host.snapshot(path.join(screens, 'native-dashboard.png'))

    const navigation = await host.eval(`${PAGE}
      const visits = []
      const dashboardTitle = /^Good (morning|afternoon|evening), Ada Native$/
      for (const [item, title] of [['Bible', /^Bible$/], ['Calendar', /^Calendar$/], ['Dashboard', dashboardTitle]]) {
        sidebarLink(item).click()
        await waitFor(() => sidebarLink(item).getAttribute('aria-current') === 'page' && title.test(heading() ?? ''), item)
        // The screens fade into each other; the new one ends fully shown.
        await waitFor(() => getComputedStyle(document.querySelector('main > *')).opacity === '1', item + ' faded in')
        visits.push(location.hash)
      }
      sidebar().querySelector('button[aria-label="Collapse sidebar"]').click()
      await waitFor(() => sidebar().classList.contains('is-collapsed'), 'the collapsed sidebar')
      const collapsedLabels = [...sidebar().querySelectorAll('nav a')].map((a) => a.getAttribute('aria-label'))
      sidebar().querySelector('button[aria-label="Expand sidebar"]').click()
      await waitFor(() => !sidebar().classList.contains('is-collapsed'), 'the expanded sidebar')
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true }))
      const field = await waitFor(() => document.querySelector('.o-palette__input'), 'the command palette')
      await waitFor(() => document.activeElement === field, 'the palette field to take the focus')
      await waitFor(() => getComputedStyle(document.querySelector('.o-palette-backdrop')).opacity === '1', 'the palette faded in')
      return { visits, collapsedLabels }`)
    assert.deepEqual(navigation, {
      visits: ['#/bible', '#/calendar', '#/'],
      collapsedLabels: ['Dashboard', 'Calendar', 'Bible', 'Plans', 'Notations', 'Presenter', 'Community', 'Admin Panel'],
    })
    if (screens) await host.snapshot(path.join(screens, 'native-palette.png'))

    const signedOut = await host.eval(`${PAGE}
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
      await waitFor(() => !document.querySelector('.o-palette'), 'the palette to close')
      sidebar().querySelector('.o-sidebar__chip').click()
      const signOut = await waitFor(() => [...document.querySelectorAll('[role="menuitem"]')].find((i) => i.textContent.trim() === 'Sign out'), 'the account menu')
      signOut.click()
      await waitFor(() => heading() === 'Welcome back to Orlavex', 'the sign-in screen after sign-out')
      return { hash: location.hash, token: await window.__ORLAVEX_INTERNALS__.invoke('get_stored_refresh_token') }`)
    assert.deepEqual(signedOut, { hash: '#/login', token: null })
  } finally {
    await host?.eval(`await window.__ORLAVEX_INTERNALS__.invoke('delete_stored_refresh_token'); return true`).catch(() => {})
    await host?.stop()
    await server.stop()
    removeDataHome(dataHome)
  }
})
