// The same automated WCAG 2.1 A and AA check as the browser layer, once in
// the real host's WebKit: signed in, every route of the app's own router in
// the light and the dark theme, with the host's own page classes and fonts.
// axe-core travels to the page through the test probe.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { makeDataHome, startHost, removeDataHome } from './support/native-host.mjs'
import { PAGE_HELPERS } from './support/page.mjs'
import { startServer } from '../../web/e2e/support/server.mjs'
import { AXE_RUN_SCRIPT, AXE_SOURCE, AXE_TAGS, describeViolations } from '../../web/e2e/support/axe.mjs'

const EMAIL = 'lydia@example.org'
const PASSWORD = 'Passw0rd!native-a11y'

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

// Runs in the page: the app's router and stores.
const APP = `${PAGE_HELPERS}
  const app = document.querySelector('#app').__vue_app__
  const router = app.config.globalProperties.$router
  const ui = app.config.globalProperties.$pinia._s.get('ui')
`

test('every route passes the automated WCAG 2.1 AA check in the host, light and dark', async () => {
  const server = await startServer({ adminEmail: EMAIL, allowedOrigins: ['orlavex://localhost'] })
  const dataHome = makeDataHome()
  let host
  try {
    const account = await call(server, 'POST', '/api/auth/register', { email: EMAIL, password: PASSWORD, displayName: 'Lydia Native' })
    const plan = await call(server, 'POST', '/api/plans', { title: 'Psalms of comfort', description: null, isPublic: false }, account.accessToken)
    await call(server, 'POST', `/api/plans/${plan.id}/days`, { dayNumber: 1, title: 'The shepherd', verseRefs: ['PSA.23.1'] }, account.accessToken)
    await call(server, 'POST', `/api/plans/${plan.id}/publish`, undefined, account.accessToken)

    host = await startHost({ dataHome, apiBaseUrl: server.baseUrl })
    await host.eval(`${PAGE_HELPERS}
      await window.__ORLAVEX_INTERNALS__.invoke('delete_stored_refresh_token')
      await waitFor(() => document.querySelector('#login-email'), 'the sign-in screen')
      fill('#login-email', '${EMAIL}')
      fill('#login-password', '${PASSWORD}')
      submit()
      await waitFor(() => !location.hash.startsWith('#/login'), 'the signed-in app')
      return true`)
    // axe defines window.axe when its text runs in the page.
    await host.eval(`${AXE_SOURCE}\n;return typeof window.axe.run === 'function'`)

    const samples = { 'plan-detail': { id: plan.id }, 'not-found': { pathMatch: ['no-such-page'] } }
    const routes = await host.eval(`${APP}
      const samples = ${JSON.stringify(samples)}
      return router.getRoutes().filter((r) => r.name && !String(r.name).startsWith('__'))
        .map((r) => ({ name: String(r.name), path: r.path.includes(':') && !samples[r.name] ? null : router.resolve({ name: r.name, params: samples[r.name] ?? {} }).fullPath }))`)
    assert.deepEqual(routes.filter((route) => route.path === null).map((route) => route.name), [], 'routes with parameters need a sample')
    assert.ok(routes.some((route) => route.name === 'presenter'), 'the route table was read from the router')

    const failures = []
    for (const theme of ['light', 'dark']) {
      for (const route of routes) {
        const violations = await host.eval(`${APP}
          ui.setTheme('${theme}')
          await router.push(${JSON.stringify(route.path)}).catch(() => {})
          ${AXE_RUN_SCRIPT}`)
        if (violations.length) failures.push(`${theme} ${route.name} (${route.path}):\n${describeViolations(violations)}`)
      }
    }
    assert.equal(failures.join('\n\n'), '', `axe (${AXE_TAGS.join(', ')}) found violations in the host`)
  } finally {
    await host?.eval(`await window.__ORLAVEX_INTERNALS__.invoke('delete_stored_refresh_token'); return true`).catch(() => {})
    await host?.stop()
    await server.stop()
    removeDataHome(dataHome)
  }
})
