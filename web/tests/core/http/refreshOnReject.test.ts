import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createApiClient, REQUEST_TIMEOUT_MS } from '@/core/http/apiClient'
import { SESSION_EXPIRED_EVENT, SESSION_REFRESHED_EVENT } from '@/core/http/refreshOnReject'
import { createTokenStore, type TokenStore } from '@/core/session/tokenStore'
import { fakeTransport, type Handler, type SentRequest } from '../../support/fakeTransport'
import { useMemoryStorage } from '../../support/memoryStorage'
import { ALICE } from '../../support/users'

const BASE = 'http://api.test'
const REFRESH = '/api/auth/refresh'

let tokens: TokenStore
const events: string[] = []
const refreshedUsers: unknown[] = []
const onExpired = () => events.push(SESSION_EXPIRED_EVENT)
const onRefreshed = (event: Event) => {
  events.push(SESSION_REFRESHED_EVENT)
  refreshedUsers.push((event as CustomEvent).detail?.user)
}

beforeEach(() => {
  useMemoryStorage()
  tokens = createTokenStore()
  tokens.set('old-access', 'refresh-1')
  events.length = 0
  refreshedUsers.length = 0
  window.addEventListener(SESSION_EXPIRED_EVENT, onExpired)
  window.addEventListener(SESSION_REFRESHED_EVENT, onRefreshed)
})

afterEach(() => {
  window.removeEventListener(SESSION_EXPIRED_EVENT, onExpired)
  window.removeEventListener(SESSION_REFRESHED_EVENT, onRefreshed)
})

/** A server whose resources accept only "Bearer new-access" and whose refresh answers `refreshReply`. */
function server(refreshReply: () => ReturnType<Handler>, resource?: Handler) {
  let releaseRefresh!: () => void
  const refreshGate = new Promise<void>((resolve) => (releaseRefresh = resolve))
  const transport = fakeTransport(async (request: SentRequest) => {
    if (request.path === REFRESH) {
      // Held until every rejected request has arrived, so they overlap the refresh.
      await refreshGate
      return refreshReply()
    }
    if (resource) return resource(request)
    return request.authorization === 'Bearer new-access'
      ? { status: 200, data: { path: request.path } }
      : { status: 401, data: { title: 'Unauthorized' } }
  })
  const client = createApiClient({ baseURL: BASE, tokens, adapter: transport.adapter })
  return { transport, client, releaseRefresh }
}

async function untilRequests(transport: ReturnType<typeof fakeTransport>, count: number) {
  await vi.waitFor(() => expect(transport.requests.length).toBeGreaterThanOrEqual(count))
}

describe('the shared client', () => {
  it('sends the bearer token, credentials and the time-out, and no Authorization without a token', async () => {
    const transport = fakeTransport(() => ({ status: 200, data: [] }))
    const client = createApiClient({ baseURL: BASE, tokens, adapter: transport.adapter })
    await client.get('/api/notes')
    tokens.clear()
    await client.get('/api/community')
    const [first, second] = transport.requests
    expect(first).toMatchObject({ authorization: 'Bearer old-access', withCredentials: true, timeout: REQUEST_TIMEOUT_MS })
    expect(second.authorization).toBeNull()
  })
})

describe('refresh after a rejected request', () => {
  it('makes one refresh for three requests rejected at once and re-sends all three with the new token', async () => {
    const { transport, client, releaseRefresh } = server(() => ({
      status: 200,
      data: { accessToken: 'new-access', refreshToken: 'refresh-2', user: ALICE },
    }))
    const calls = ['/api/notes', '/api/plans', '/api/community'].map((path) => client.get(path))
    await untilRequests(transport, 4)
    releaseRefresh()
    const answers = await Promise.all(calls)

    expect(answers.map((a) => a.data.path)).toEqual(['/api/notes', '/api/plans', '/api/community'])
    const refreshes = transport.to(REFRESH)
    expect(refreshes).toHaveLength(1)
    // The bare refresh: the stored refresh token, no Authorization header, credentials on.
    expect(refreshes[0]).toMatchObject({ method: 'POST', body: { refreshToken: 'refresh-1' }, authorization: null, withCredentials: true })
    const resent = transport.requests.filter((r) => r.path !== REFRESH && r.authorization === 'Bearer new-access')
    expect(resent.map((r) => r.path).sort()).toEqual(['/api/community', '/api/notes', '/api/plans'])
    expect(tokens.getAccess()).toBe('new-access')
    expect(tokens.getRefresh()).toBe('refresh-2')
    expect(events).toEqual([SESSION_REFRESHED_EVENT])
    expect(refreshedUsers).toEqual([ALICE])
  })

  it('fails every waiting request when the refresh is refused, clears the tokens and reports the expiry once', async () => {
    const { transport, client, releaseRefresh } = server(() => ({ status: 401, data: { description: 'Your session has expired.' } }))
    const calls = ['/api/notes', '/api/plans', '/api/community'].map((path) =>
      client.get(path).then(
        () => 'resolved',
        (error) => error.response?.status ?? error.message,
      ),
    )
    await untilRequests(transport, 4)
    releaseRefresh()
    const outcomes = await Promise.all(calls)

    expect(transport.to(REFRESH)).toHaveLength(1)
    // The request that started the refresh fails with its own 401; the queued ones with the refresh's.
    expect(outcomes).toEqual([401, 401, 401])
    expect(tokens.hasSession()).toBe(false)
    expect(tokens.getAccess()).toBeNull()
    expect(tokens.getRefresh()).toBeNull()
    expect(events).toEqual([SESSION_EXPIRED_EVENT])
  })

  it('keeps the tokens and stays quiet when the refresh cannot reach the server', async () => {
    const { transport, client, releaseRefresh } = server(() => 'network-error')
    const call = client.get('/api/notes').catch((error) => error)
    await untilRequests(transport, 2)
    releaseRefresh()
    const error = await call
    expect(error.response.status).toBe(401)
    expect(tokens.hasSession()).toBe(true)
    expect(tokens.getRefresh()).toBe('refresh-1')
    expect(events).toEqual([])
  })

  it('does not refresh again when the re-sent request is rejected too', async () => {
    const { transport, client, releaseRefresh } = server(
      () => ({ status: 200, data: { accessToken: 'new-access' } }),
      () => ({ status: 401 }),
    )
    releaseRefresh()
    const error = await client.get('/api/notes').catch((e) => e)
    expect(error.response.status).toBe(401)
    expect(transport.to(REFRESH)).toHaveLength(1)
    expect(transport.to('/api/notes')).toHaveLength(2)
    // No user in the answer: nothing to announce; the refresh token stays as it was.
    expect(events).toEqual([])
    expect(tokens.getRefresh()).toBe('refresh-1')
  })

  it('clears the tokens without a refresh when there is no session, and passes other failures through', async () => {
    const { transport, client, releaseRefresh } = server(
      () => ({ status: 200, data: { accessToken: 'new-access' } }),
      (request) => ({ status: request.path === '/api/plans' ? 403 : 401 }),
    )
    releaseRefresh()
    expect((await client.get('/api/plans').catch((e) => e)).response.status).toBe(403)
    tokens.clear()
    tokens.set('stray-access')
    window.localStorage.removeItem('orlavex:session')
    expect((await client.get('/api/notes').catch((e) => e)).response.status).toBe(401)
    expect(transport.to(REFRESH)).toHaveLength(0)
    expect(tokens.getAccess()).toBeNull()
  })

  it('starts a fresh refresh for a request rejected after the last one ended', async () => {
    let refreshCount = 0
    const { transport, client, releaseRefresh } = server(() => {
      refreshCount++
      return refreshCount === 1 ? 'network-error' : { status: 200, data: { accessToken: 'new-access' } }
    })
    releaseRefresh()
    await client.get('/api/notes').catch(() => {})
    const second = await client.get('/api/notes')
    expect(second.data.path).toBe('/api/notes')
    expect(transport.to(REFRESH)).toHaveLength(2)
  })
})
