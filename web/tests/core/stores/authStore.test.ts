import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useVerseAnnotationsStore } from '@/bible/verseAnnotationsStore'
import { useAuthStore } from '@/core/stores/authStore'
import { useNotesStore } from '@/core/stores/notesStore'
import { OFFLINE_USER_KEY } from '@/core/session/offlineUser'
import { tokenStore } from '@/core/session/tokenStore'
import { settle, tokenExpiringIn, type Handler, type Reply } from '../../support/fakeTransport'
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

/** A fake server answering by method and path; anything else is a 404. */
function routes(table: Record<string, Reply | ((body: unknown) => Reply)>): Handler {
  return (request) => {
    const entry = table[`${request.method} ${request.path}`]
    if (!entry) return { status: 404 }
    return typeof entry === 'function' ? entry(request.body) : entry
  }
}

function signedIn(user = ALICE) {
  return { status: 200, data: { accessToken: tokenExpiringIn(900), refreshToken: `rt-${user.id}`, user } }
}

async function startApp(handler: Handler, start = '/login') {
  const app = sessionApp({ handler, start })
  current = app
  await app.router.isReady()
  return { router: app.router, transport: app.transport, answerWith: app.answerWith, auth: useAuthStore() }
}

function goOffline() {
  vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false)
}

function cacheUser(user = ALICE) {
  storage.setItem(OFFLINE_USER_KEY, JSON.stringify({ schemaVersion: 1, cachedAt: '2024-06-01T00:00:00Z', user }))
}

/** The state every start of the client has with a stored session: flag and refresh token, no access token. */
function storedSession() {
  tokenStore.set('', 'stored-refresh')
}

describe('signing in', () => {
  it.each([
    ['/plans?day=2', '/plans?day=2'],
    ['//elsewhere.example/phish', '/'],
    ['plans', '/'],
    [undefined, '/'],
  ])('with redirect %j lands on %s', async (redirect, landing) => {
    const { auth, router, transport } = await startApp(routes({ 'POST /api/auth/login': signedIn() }))
    await auth.login('alice@example.org', 'Passw0rd!', redirect)
    expect(router.currentRoute.value.fullPath).toBe(landing)
    expect(transport.to('/api/auth/login')[0].body).toEqual({ email: 'alice@example.org', password: 'Passw0rd!' })
  })

  it('keeps the tokens, caches the user and switches the annotations to that user', async () => {
    const { auth } = await startApp(routes({ 'POST /api/auth/register': signedIn(BOB) }))
    await auth.register('bob@example.org', 'Passw0rd!', 'Bob Lindqvist')
    expect(auth.user).toEqual(BOB)
    expect(auth.isAuthenticated).toBe(true)
    expect(auth.isOfflineSession).toBe(false)
    expect(tokenStore.getRefresh()).toBe(`rt-${BOB.id}`)
    expect(JSON.parse(storage.getItem(OFFLINE_USER_KEY)!)).toMatchObject({ schemaVersion: 1, user: BOB })
    expect(useVerseAnnotationsStore().storageKey).toBe(`orlavex:verse-annotations:${BOB.id}`)
  })

  it.each<[string, Reply, string]>([
    ['the server\'s description', { status: 401, data: { title: 'Unauthorized', description: 'The e-mail address or password is incorrect.' } }, 'The e-mail address or password is incorrect.'],
    ['the HTTP layer\'s message without a description', { status: 400, data: { title: 'Bad request' } }, 'Request failed with status code 400'],
    ['a sentence about the connection without an answer', 'network-error', "Can't reach the Orlavex server. Check your connection and try again."],
  ])('records %s and passes the failure on', async (_case, reply, message) => {
    const { auth, router } = await startApp(routes({ 'POST /api/auth/login': reply }))
    await expect(auth.login('a@b.org', 'wrong')).rejects.toBeTruthy()
    expect(auth.error).toBe(message)
    expect(auth.isLoading).toBe(false)
    expect(auth.user).toBeNull()
    expect(tokenStore.hasSession()).toBe(false)
    expect(router.currentRoute.value.name).toBe('login')
  })
})

describe('a refused sign-in', () => {
  // The stored session of the user who was here before would still be accepted by the server.
  const previousUserServer = (refusal: Reply) =>
    routes({
      'POST /api/auth/login': refusal,
      'POST /api/auth/register': refusal,
      'POST /api/auth/refresh': signedIn(BOB),
    })
  const wrongPassword: Reply = { status: 401, data: { description: 'The e-mail address or password is incorrect.' } }

  it.each<[string, (auth: ReturnType<typeof useAuthStore>) => Promise<void>]>([
    ['a wrong password', (auth) => auth.login('alice@example.org', 'wrong')],
    ['a refused registration', (auth) => auth.register('alice@example.org', 'Passw0rd!', 'Alice')],
  ])('after an offline start, %s resurrects no one', async (_case, attempt) => {
    // Started offline on the sign-in screen: the previous user is kept from the cache.
    goOffline()
    storedSession()
    cacheUser(BOB)
    const { auth, transport, router } = await startApp(previousUserServer(wrongPassword), '/login')
    expect(auth.user).toEqual(BOB)
    expect(router.currentRoute.value.name).toBe('login')
    // Back online, someone tries to sign in.
    vi.restoreAllMocks()

    await expect(attempt(auth)).rejects.toBeTruthy()
    await settle()
    expect(transport.to('/api/auth/refresh')).toHaveLength(0)
    expect(auth.user).toBeNull()
    expect(auth.isAuthenticated).toBe(false)
    expect(tokenStore.hasSession()).toBe(false)
    expect(tokenStore.getRefresh()).toBeNull()
    expect(storage.getItem(OFFLINE_USER_KEY)).toBeNull()
  })
})

describe('signing out', () => {
  it('tells the server, then forgets the user, the tokens, the cache and the user\'s lists', async () => {
    const { auth, router, transport } = await startApp(
      routes({
        'POST /api/auth/login': signedIn(),
        'POST /api/auth/logout': { status: 204 },
        'GET /api/notes': { status: 200, data: [{ id: 'n1', verseRef: 'JHN.3.16', content: 'x', tags: [], isShared: false, createdAt: '', updatedAt: '' }] },
      }),
    )
    await auth.login('alice@example.org', 'Passw0rd!')
    const notes = useNotesStore()
    await notes.fetchMyNotes()
    const annotations = useVerseAnnotationsStore()
    annotations.setHighlight('John.3.16', 'yellow')
    const bearer = `Bearer ${tokenStore.getAccess()}`

    await auth.logout()

    // Only this device's session: the server knows it by its refresh token.
    expect(transport.to('/api/auth/logout')[0]).toMatchObject({ authorization: bearer, body: { refreshToken: `rt-${ALICE.id}` } })
    expect(auth.user).toBeNull()
    expect(tokenStore.hasSession()).toBe(false)
    expect(storage.getItem(OFFLINE_USER_KEY)).toBeNull()
    expect(notes.notes).toEqual([])
    expect(annotations.storageKey).toBe('orlavex:verse-annotations:anonymous')
    expect(annotations.highlights).toEqual({})
    expect(router.currentRoute.value.name).toBe('login')
  })

  it('signs out everywhere with the access token; until the server confirms it, this device stays signed in', async () => {
    let confirm = false
    const { auth, router, transport } = await startApp(
      routes({
        'POST /api/auth/login': signedIn(),
        'POST /api/auth/logout': () => (confirm ? { status: 204 } : { status: 500, data: { description: 'Sessions could not be ended.' } }),
      }),
    )
    await auth.login('alice@example.org', 'Passw0rd!')
    const bearer = `Bearer ${tokenStore.getAccess()}`
    await expect(auth.logoutEverywhere()).rejects.toMatchObject({ response: { status: 500 } })
    expect(auth.user).toEqual(ALICE)
    expect(tokenStore.hasSession()).toBe(true)
    expect(router.currentRoute.value.name).toBe('dashboard')

    confirm = true
    await auth.logoutEverywhere()
    expect(transport.to('/api/auth/logout')).toEqual([
      expect.objectContaining({ authorization: bearer, body: { everywhere: true } }),
      expect.objectContaining({ authorization: bearer, body: { everywhere: true } }),
    ])
    expect(auth.user).toBeNull()
    expect(tokenStore.hasSession()).toBe(false)
    expect(router.currentRoute.value.name).toBe('login')
  })

  it('leaves the refresh token out of the body when none is stored', async () => {
    const { auth, transport } = await startApp(routes({ 'POST /api/auth/login': signedIn(), 'POST /api/auth/logout': { status: 204 } }))
    await auth.login('alice@example.org', 'Passw0rd!')
    storage.removeItem('orlavex:rt')
    await auth.logout()
    expect(transport.to('/api/auth/logout')[0].body).toEqual({})
  })

  it('signs out locally when the server cannot be told', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { auth } = await startApp(routes({ 'POST /api/auth/login': signedIn(), 'POST /api/auth/logout': 'network-error' }))
    await auth.login('alice@example.org', 'Passw0rd!')
    await auth.logout()
    expect(warn).toHaveBeenCalledWith('[auth] server logout failed; clearing local tokens anyway', expect.anything())
    expect(auth.user).toBeNull()
    expect(tokenStore.hasSession()).toBe(false)
  })
})

describe('restoring the session', () => {
  it('makes one refresh for every caller that asks while it runs', async () => {
    storedSession()
    const { auth, answerWith } = await startApp(routes({}), '/download/desktop')
    let answer!: () => void
    const held = new Promise<void>((resolve) => (answer = resolve))
    const server = answerWith(async (request) => {
      await held
      return routes({ 'POST /api/auth/refresh': signedIn() })(request)
    })
    const calls = [auth.rehydrate(), auth.rehydrate({ force: true }), auth.rehydrate()]
    answer()
    await Promise.all(calls)
    expect(server.to('/api/auth/refresh')).toHaveLength(1)
    expect(server.to('/api/auth/refresh')[0].body).toEqual({ refreshToken: 'stored-refresh' })
    expect(auth.user).toEqual(ALICE)
    // A loaded user needs no restore unless forced.
    await auth.rehydrate()
    expect(server.requests).toHaveLength(1)
  })

  it('does nothing without a session', async () => {
    const { auth, transport } = await startApp(routes({}), '/download/desktop')
    await auth.rehydrate({ force: true })
    expect(transport.requests).toHaveLength(0)
    expect(auth.user).toBeNull()
  })

  it('starts offline from the cached user without calling the server', async () => {
    goOffline()
    storedSession()
    cacheUser()
    const { auth, transport } = await startApp(routes({}), '/download/desktop')
    await auth.rehydrate()
    expect(transport.requests).toHaveLength(0)
    expect(auth.user).toEqual(ALICE)
    expect(auth.hasOfflineSession).toBe(true)
    expect(auth.isAuthenticated).toBe(true)
    expect(useVerseAnnotationsStore().storageKey).toBe(`orlavex:verse-annotations:${ALICE.id}`)
  })

  it('starts offline without a cached user signed out, keeping the session for later', async () => {
    goOffline()
    storedSession()
    const { auth, transport } = await startApp(routes({}), '/download/desktop')
    await auth.rehydrate()
    expect(transport.requests).toHaveLength(0)
    expect(auth.user).toBeNull()
    expect(tokenStore.hasSession()).toBe(true)
    expect(tokenStore.getRefresh()).toBe('stored-refresh')
  })

  it.each<[string, Reply]>([
    ['a 503 answer', { status: 503, data: { title: 'Unavailable' } }],
    ['no answer', 'network-error'],
  ])('keeps an offline session from the cache after %s', async (_case, reply) => {
    storedSession()
    cacheUser()
    const { auth } = await startApp(routes({ 'POST /api/auth/refresh': reply }), '/download/desktop')
    await auth.rehydrate()
    expect(auth.user).toEqual(ALICE)
    expect(auth.isOfflineSession).toBe(true)
    expect(tokenStore.hasSession()).toBe(true)
  })

  it('signs out after a 503 when no user is loaded or cached', async () => {
    storedSession()
    const { auth } = await startApp(routes({ 'POST /api/auth/refresh': { status: 503 } }), '/download/desktop')
    await auth.rehydrate()
    expect(auth.user).toBeNull()
    expect(tokenStore.hasSession()).toBe(false)
  })

  it('signs out and removes the cache when the server refuses the refresh token', async () => {
    storedSession()
    cacheUser()
    const { auth, transport } = await startApp(
      routes({ 'POST /api/auth/refresh': { status: 401, data: { description: 'Your session has expired. Please sign in again.' } } }),
      '/download/desktop',
    )
    await auth.rehydrate()
    await settle()
    expect(auth.user).toBeNull()
    expect(tokenStore.hasSession()).toBe(false)
    expect(storage.getItem(OFFLINE_USER_KEY)).toBeNull()
    // A refused refresh is not answered with another refresh of the same token.
    expect(transport.to('/api/auth/refresh')).toHaveLength(1)
  })

  it('keeps the loaded user offline when a forced restore cannot reach the server', async () => {
    const { auth, answerWith } = await startApp(routes({ 'POST /api/auth/login': signedIn() }))
    await auth.login('alice@example.org', 'Passw0rd!')
    answerWith(() => 'network-error')
    await auth.rehydrate({ force: true })
    expect(auth.user).toEqual(ALICE)
    expect(auth.isOfflineSession).toBe(true)
  })
})

describe('the session expiring', () => {
  it('keeps the cached user while offline, else signs out to the sign-in screen with the reason', async () => {
    storedSession()
    cacheUser()
    const { auth, router } = await startApp(routes({}), '/download/desktop')
    goOffline()
    await auth.handleSessionExpired()
    expect(auth.user).toEqual(ALICE)
    expect(router.currentRoute.value.name).toBe('download')

    vi.restoreAllMocks()
    await auth.handleSessionExpired()
    expect(auth.user).toBeNull()
    expect(router.currentRoute.value.fullPath).toBe('/login?reason=session-expired')
  })
})

describe('updateUser', () => {
  it('merges the fields and rewrites the cache, and does nothing without a user', async () => {
    const { auth } = await startApp(routes({ 'POST /api/auth/login': signedIn() }))
    auth.updateUser({ displayName: 'Nobody' })
    expect(auth.user).toBeNull()
    await auth.login('alice@example.org', 'Passw0rd!')
    auth.updateUser({ displayName: 'Alice M.' })
    expect(auth.user?.displayName).toBe('Alice M.')
    expect(JSON.parse(storage.getItem(OFFLINE_USER_KEY)!).user.displayName).toBe('Alice M.')
  })
})
