// Signing up, in and out in the real host against the companion server: the
// refresh token lives in the system credential store and brings the user back
// after a restart; with the server down the user keeps the offline-ready
// routes. The server runs on a port of the test's own, and the test host
// points the page at it.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import path from 'node:path'
import { makeDataHome, startHost, removeDataHome } from './support/native-host.mjs'
import { PAGE_HELPERS } from './support/page.mjs'
import { startServer } from '../../web/e2e/support/server.mjs'

const screens = process.env.ORLAVEX_SCREENS_DIR

// Runs in the page.
const PAGE = `${PAGE_HELPERS}
  const signedInName = () => document.querySelector('[data-testid="signed-in-name"]')?.textContent
`

const PASSWORD = 'Passw0rd!native'

test('a session survives a restart of the host through the credential store, signs out, and keeps offline routes without the server', async () => {
  let server = await startServer({ adminEmail: 'nora@example.org', allowedOrigins: ['orlavex://localhost'] })
  // The same address after the server has stopped: then nothing answers there.
  const apiBaseUrl = server.baseUrl
  const dataHome = makeDataHome()
  let host = await startHost({ dataHome, apiBaseUrl })
  try {
    // A fresh install: the sign-in screen; the account named at the server's start administers it.
    const registered = await host.eval(`${PAGE}
      await bridge.invoke('delete_stored_refresh_token')
      await waitFor(() => heading() === 'Welcome back to Orlavex', 'the sign-in screen')
      location.hash = '#/register'
      await waitFor(() => heading() === 'Create your account', 'the registration screen')
      fill('#register-name', 'Nora Native')
      fill('#register-email', 'nora@example.org')
      fill('#register-password', '${PASSWORD}')
      submit()
      await waitFor(() => signedInName(), 'the signed-in page')
      return {
        name: signedInName(),
        adminPanel: [...document.querySelectorAll('aside a')].some((a) => a.textContent.includes('Admin Panel')),
        hash: location.hash,
        session: localStorage.getItem('orlavex:session'),
        inLocalStorage: localStorage.getItem('orlavex:rt'),
        inCredentialStore: await bridge.invoke('get_stored_refresh_token'),
      }`)
    assert.equal(registered.name, 'Nora Native')
    assert.ok(registered.adminPanel, 'the account named at the server\'s start administers it')
    assert.equal(registered.hash, '#/')
    assert.equal(registered.session, '1')
    assert.equal(registered.inLocalStorage, null, 'the refresh token never goes to local storage in the host')
    assert.equal(typeof registered.inCredentialStore, 'string')

    // A restart: the access token is gone; the credential store's refresh token restores the session.
    await host.stop()
    host = await startHost({ dataHome, apiBaseUrl })
    const restored = await host.eval(`${PAGE}
      await waitFor(() => signedInName(), 'the restored session')
      return { name: signedInName(), hash: location.hash, token: await bridge.invoke('get_stored_refresh_token') }`)
    assert.equal(restored.name, 'Nora Native')
    assert.equal(restored.hash, '#/')
    assert.notEqual(restored.token, registered.inCredentialStore, 'the restore rotated the refresh token')
    if (screens) await host.snapshot(path.join(screens, 'native-signed-in.png'))

    // Sign-out clears the credential store; signing in again fills it.
    const signedOut = await host.eval(`${PAGE}
      document.querySelector('.o-sidebar__chip').click()
      ;(await waitFor(() => [...document.querySelectorAll('[role="menuitem"]')].find((i) => i.textContent.includes('Sign out')), 'the account menu')).click()
      await waitFor(() => heading() === 'Welcome back to Orlavex', 'the sign-in screen after sign-out')
      const after = { hash: location.hash, session: localStorage.getItem('orlavex:session'), token: await bridge.invoke('get_stored_refresh_token') }
      fill('#login-email', 'nora@example.org')
      fill('#login-password', '${PASSWORD}')
      submit()
      await waitFor(() => signedInName(), 'the signed-in page after signing in again')
      return { ...after, again: await bridge.invoke('get_stored_refresh_token') }`)
    assert.deepEqual({ ...signedOut, again: typeof signedOut.again }, { hash: '#/login', session: null, token: null, again: 'string' })

    // The server goes away; the next start keeps the user on the offline-ready routes only.
    await server.stop()
    server = null
    await host.stop()
    host = await startHost({ dataHome, apiBaseUrl })
    const offline = await host.eval(`${PAGE}
      await waitFor(() => heading() === 'Welcome back to Orlavex', 'the sign-in screen for the dashboard')
      const dashboard = location.hash
      location.hash = '#/bible'
      await new Promise((r) => setTimeout(r, 1500))
      return {
        dashboard,
        bible: location.hash,
        session: localStorage.getItem('orlavex:session'),
        token: typeof await bridge.invoke('get_stored_refresh_token'),
      }`)
    assert.deepEqual(offline, { dashboard: '#/login?redirect=/', bible: '#/bible', session: '1', token: 'string' })
  } finally {
    await host.eval(`await window.__ORLAVEX_INTERNALS__.invoke('delete_stored_refresh_token'); return true`).catch(() => {})
    await host.stop()
    await server?.stop()
    removeDataHome(dataHome)
  }
})
