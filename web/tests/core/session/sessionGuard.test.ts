import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useAuthStore } from '@/core/stores/authStore'
import { OFFLINE_USER_KEY } from '@/core/session/offlineUser'
import { tokenStore } from '@/core/session/tokenStore'
import { tokenExpiringIn, type Handler } from '../../support/fakeTransport'
import { MemoryStorage, useMemoryStorage } from '../../support/memoryStorage'
import { resetTokens, sessionApp } from '../../support/sessionApp'
import { ALICE, BOB } from '../../support/users'

let storage: MemoryStorage
let current: ReturnType<typeof sessionApp> | null = null

beforeEach(() => {
  storage = useMemoryStorage()
  resetTokens()
})

afterEach(() => {
  current?.unmount()
  current = null
})

const refreshAs = (user = ALICE): Handler => (request) =>
  request.path === '/api/auth/refresh'
    ? { status: 200, data: { accessToken: tokenExpiringIn(900), refreshToken: 'rt-2', user } }
    : { status: 404 }

async function start(path: string, handler: Handler = () => ({ status: 500 })) {
  current = sessionApp({ handler, start: path })
  await current.router.isReady()
  return current
}

/** Signed in online as `user`: a valid token and the user loaded. */
async function signIn(app: ReturnType<typeof sessionApp>, user = ALICE) {
  tokenStore.set(tokenExpiringIn(900), 'rt-1')
  useAuthStore().acceptRefreshedSession(user)
  return app
}

const where = (app: ReturnType<typeof sessionApp>) => app.router.currentRoute.value.fullPath

describe('the navigation guard', () => {
  it('sends a visitor without a session from a protected route to sign-in with the way back', async () => {
    const app = await start('/plans?day=3')
    expect(where(app)).toBe('/login?redirect=/plans?day=3')
    await app.router.push('/admin')
    expect(where(app)).toBe('/login?redirect=/admin')
    expect(app.transport.requests).toHaveLength(0)
  })

  it('restores a stored session before it shows a protected route', async () => {
    tokenStore.set('', 'stored-refresh')
    const app = await start('/plans', refreshAs())
    expect(where(app)).toBe('/plans')
    expect(app.transport.to('/api/auth/refresh')).toHaveLength(1)
    expect(useAuthStore().user).toEqual(ALICE)
  })

  it('sends a restore that ends without a user for a reason other than expiry to sign-in with the way back', async () => {
    tokenStore.set('', 'stored-refresh')
    const app = await start('/plans', () => ({ status: 400, data: { description: 'Bad request' } }))
    expect(where(app)).toBe('/login?redirect=/plans')
    expect(tokenStore.hasSession()).toBe(false)
  })

  it.each([
    ['/login', ALICE],
    ['/register', ALICE],
    ['/admin', BOB],
  ])('sends a signed-in user from %s to the dashboard (%s)', async (path, user) => {
    const app = await signIn(await start('/download/desktop'), user)
    await app.router.push(path)
    expect(app.router.currentRoute.value.name).toBe('dashboard')
  })

  it('opens the administration route for an administrator', async () => {
    const app = await signIn(await start('/download/desktop'), ALICE)
    await app.router.push('/admin')
    expect(app.router.currentRoute.value.name).toBe('admin')
  })

  it('lets an offline session open only the offline-ready routes', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false)
    tokenStore.set('', 'stored-refresh')
    storage.setItem(OFFLINE_USER_KEY, JSON.stringify({ schemaVersion: 1, cachedAt: '2024-06-01T00:00:00Z', user: ALICE }))
    const app = await start('/bible')
    expect(where(app)).toBe('/bible')
    for (const path of ['/notes', '/presenter']) {
      await app.router.push(path)
      expect(where(app)).toBe(path)
    }
    for (const path of ['/', '/calendar', '/settings']) {
      await app.router.push(path)
      expect(where(app)).toBe(`/login?redirect=${path}`)
    }
    expect(app.transport.requests).toHaveLength(0)
  })

  it.each(['/presenter-display', '/presenter-display?monitor=2', '/download/desktop'])(
    'lets %s through without restoring an expired session',
    async (path) => {
      tokenStore.set(tokenExpiringIn(-60), 'stored-refresh')
      const refresh = vi.spyOn(tokenStore, 'getRefresh')
      const app = await start(path, refreshAs())
      expect(where(app)).toBe(path)
      expect(app.transport.requests).toHaveLength(0)
      expect(refresh).not.toHaveBeenCalled()
    },
  )

  it('shows unknown addresses as not found, for everybody', async () => {
    const app = await start('/setings')
    expect(app.router.currentRoute.value.name).toBe('not-found')
  })
})
