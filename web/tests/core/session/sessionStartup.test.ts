import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import App from '@/App.vue'
import { useAuthStore } from '@/core/stores/authStore'
import { SESSION_EXPIRED_EVENT, SESSION_REFRESHED_EVENT } from '@/core/http/refreshOnReject'
import { tokenStore } from '@/core/session/tokenStore'
import { UPDATE_RETURN_ROUTE_KEY } from '@/core/routing/updateReturnRoute'
import LoginView from '@/views/LoginView.vue'
import { tokenExpiringIn, type Handler } from '../../support/fakeTransport'
import { MemoryStorage, useMemoryStorage } from '../../support/memoryStorage'
import { resetTokens, sessionApp } from '../../support/sessionApp'
import { ALICE, BOB } from '../../support/users'

let storage: MemoryStorage
let current: ReturnType<typeof sessionApp> | null = null

beforeEach(() => {
  storage = useMemoryStorage()
  resetTokens()
  window.location.hash = ''
})

afterEach(() => {
  current?.unmount()
  current = null
  window.location.hash = ''
})

/** The real root component over the app's route flags, started the way bootstrap starts it. */
function launch(start: string, handler: Handler) {
  current = sessionApp({ handler, start, root: App, screens: { login: LoginView } })
  current.mount()
  return current
}

const refreshAs = (user = ALICE): Handler => (request) =>
  request.path === '/api/auth/refresh'
    ? { status: 200, data: { accessToken: tokenExpiringIn(900), refreshToken: 'rt-2', user } }
    : { status: 404 }

describe('session start-up in the root component', () => {
  it('ends on the sign-in screen with the expiry notice when the server refuses the stored session', async () => {
    tokenStore.set('', 'revoked-refresh')
    const expired = vi.fn()
    window.addEventListener(SESSION_EXPIRED_EVENT, expired)
    const app = launch('/plans', () => ({ status: 401, data: { description: 'Your session has expired. Please sign in again.' } }))

    await vi.waitFor(() => expect(app.router.currentRoute.value.fullPath).toBe('/login?reason=session-expired'))
    await nextTick()
    expect(document.body.textContent).toContain('Your session has expired. Please sign in again.')
    // One refusal is enough: the spent token is not sent again.
    expect(app.transport.to('/api/auth/refresh')).toHaveLength(1)
    expect(expired).toHaveBeenCalledTimes(1)
    expect(tokenStore.hasSession()).toBe(false)
    window.removeEventListener(SESSION_EXPIRED_EVENT, expired)
  })

  it('shows the expiry notice only for that reason', async () => {
    const app = launch('/login?reason=other', () => ({ status: 500 }))
    await app.router.isReady()
    await nextTick()
    expect(document.body.textContent).toContain('Welcome back to Orlavex')
    expect(document.body.textContent).not.toContain('Your session has expired')
  })

  it('never restores a session in the presenter window, even before its route has resolved', async () => {
    tokenStore.set(tokenExpiringIn(-60), 'stored-refresh')
    window.location.hash = '#/presenter-display'
    const app = launch('/presenter-display', refreshAs())
    await app.router.isReady()
    window.dispatchEvent(new Event(SESSION_EXPIRED_EVENT))
    await nextTick()
    expect(app.transport.requests).toHaveLength(0)
    expect(tokenStore.hasSession()).toBe(true)
    expect(app.router.currentRoute.value.name).toBe('presenter-display')
  })

  it('does not restore on the download page, and follows the events once the user moves on', async () => {
    tokenStore.set('', 'stored-refresh')
    window.location.hash = '#/download/desktop'
    const app = launch('/download/desktop', refreshAs())
    await app.router.isReady()
    await nextTick()
    expect(app.transport.requests).toHaveLength(0)

    await app.router.push('/plans')
    window.location.hash = '#/plans'
    expect(app.transport.to('/api/auth/refresh')).toHaveLength(1)
    window.dispatchEvent(new CustomEvent(SESSION_REFRESHED_EVENT, { detail: { user: BOB } }))
    expect(useAuthStore().user).toEqual(BOB)
  })

  it('returns to the stored update route after the restore, once', async () => {
    tokenStore.set('', 'stored-refresh')
    storage.setItem(UPDATE_RETURN_ROUTE_KEY, '/settings')
    const app = launch('/', refreshAs())
    await vi.waitFor(() => expect(app.router.currentRoute.value.fullPath).toBe('/settings'))
    expect(storage.getItem(UPDATE_RETURN_ROUTE_KEY)).toBeNull()
    expect(app.transport.to('/api/auth/refresh')).toHaveLength(1)
  })

  it.each(['//elsewhere.example/settings', '/presenter-display'])('drops the stored update route %s', async (path) => {
    tokenStore.set('', 'stored-refresh')
    storage.setItem(UPDATE_RETURN_ROUTE_KEY, path)
    const app = launch('/', refreshAs())
    await vi.waitFor(() => expect(app.router.currentRoute.value.name).toBe('dashboard'))
    expect(storage.getItem(UPDATE_RETURN_ROUTE_KEY)).toBeNull()
  })

  it('stops following the session events when it unmounts', async () => {
    const app = launch('/login', refreshAs())
    await app.router.isReady()
    app.unmount()
    current = null
    window.dispatchEvent(new CustomEvent(SESSION_REFRESHED_EVENT, { detail: { user: BOB } }))
    expect(useAuthStore().user).toBeNull()
  })
})
