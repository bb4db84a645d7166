import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createTokenStore, LEGACY_TOKEN_KEYS, REFRESH_TOKEN_KEY, SESSION_KEY } from '@/core/session/tokenStore'
import { MemoryStorage, useMemoryStorage } from '../../support/memoryStorage'

type Call = [command: string, args: Record<string, unknown> | undefined]

/** A stand-in for the native host's credential-store commands. */
function fakeHost(options: { stored?: string | null; failing?: Set<string> } = {}) {
  let stored = options.stored ?? null
  const calls: Call[] = []
  const failing = options.failing ?? new Set<string>()
  window.__ORLAVEX_INTERNALS__ = {
    async invoke(command, args) {
      calls.push([command, args])
      if (failing.has(command)) throw 'No secret service is available'
      switch (command) {
        case 'get_stored_refresh_token':
          return stored
        case 'set_stored_refresh_token':
          stored = (args as { token: string }).token
          return null
        case 'delete_stored_refresh_token':
          stored = null
          return null
        default:
          throw `Unknown command: ${command}`
      }
    },
    listen: () => () => {},
    emit: async () => {},
  }
  return { calls, stored: () => stored, failing }
}

let localStorage: MemoryStorage

beforeEach(() => {
  localStorage = useMemoryStorage()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
})

afterEach(() => {
  delete window.__ORLAVEX_INTERNALS__
})

describe('token store in a browser', () => {
  it('keeps the access token in memory and the refresh token and session flag in storage', async () => {
    const store = createTokenStore()
    await store.load()
    expect(store.refreshTokenHome()).toBe('local-storage')
    expect(store.hasSession()).toBe(false)

    store.set('access-1', 'refresh-1')
    expect(store.getAccess()).toBe('access-1')
    expect(store.getRefresh()).toBe('refresh-1')
    expect(localStorage.getItem(SESSION_KEY)).toBe('1')
    expect(localStorage.getItem(REFRESH_TOKEN_KEY)).toBe('refresh-1')
    expect(localStorage.keys().map((k) => localStorage.getItem(k))).not.toContain('access-1')
  })

  it('keeps the stored refresh token when a response carries none', () => {
    const store = createTokenStore()
    store.set('access-1', 'refresh-1')
    store.set('access-2')
    store.set('access-3', null)
    expect(store.getAccess()).toBe('access-3')
    expect(store.getRefresh()).toBe('refresh-1')
  })

  it('starts a new window with the session and refresh token but no access token', () => {
    createTokenStore().set('access-1', 'refresh-1')
    const restarted = createTokenStore()
    expect(restarted.getAccess()).toBeNull()
    expect(restarted.hasSession()).toBe(true)
    expect(restarted.getRefresh()).toBe('refresh-1')
  })

  it('clears everything, the older keys too', () => {
    for (const key of LEGACY_TOKEN_KEYS) localStorage.setItem(key, 'old')
    const store = createTokenStore()
    store.set('access-1', 'refresh-1')
    store.clear()
    expect(store.getAccess()).toBeNull()
    expect(store.getRefresh()).toBeNull()
    expect(store.hasSession()).toBe(false)
    expect(localStorage.length).toBe(0)
  })

  it('removes the older keys whenever tokens are stored', () => {
    for (const key of LEGACY_TOKEN_KEYS) localStorage.setItem(key, 'old')
    createTokenStore().set('access-1')
    for (const key of LEGACY_TOKEN_KEYS) expect(localStorage.getItem(key)).toBeNull()
  })

  it('keeps the access token for this run when storage writes fail', () => {
    vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError')
    })
    const store = createTokenStore()
    store.set('access-1', 'refresh-1')
    expect(store.getAccess()).toBe('access-1')
    expect(store.hasSession()).toBe(false)
  })
})

describe('token store inside the native host', () => {
  it('loads the credential-store copy once and answers from memory', async () => {
    const host = fakeHost({ stored: 'stored-refresh' })
    const store = createTokenStore()
    await Promise.all([store.load(), store.load()])
    await store.load()
    expect(host.calls.filter(([c]) => c === 'get_stored_refresh_token')).toHaveLength(1)
    expect(store.refreshTokenHome()).toBe('credential-store')
    expect(store.getRefresh()).toBe('stored-refresh')
    expect(host.calls).toHaveLength(1)
  })

  it('writes and deletes through the host, never through local storage', async () => {
    const host = fakeHost()
    const setItem = vi.spyOn(localStorage, 'setItem')
    const store = createTokenStore()
    await store.load()

    store.set('access-1', 'refresh-1')
    expect(store.getRefresh()).toBe('refresh-1')
    store.set('access-2')
    store.clear()
    expect(store.getRefresh()).toBeNull()
    await store.whenSettled()

    expect(host.calls.slice(1)).toEqual([
      ['set_stored_refresh_token', { token: 'refresh-1' }],
      ['delete_stored_refresh_token', {}],
    ])
    expect(host.stored()).toBeNull()
    expect(setItem.mock.calls.map(([key]) => key)).toEqual([SESSION_KEY, SESSION_KEY])
  })

  it('moves a refresh token left in local storage into the credential store', async () => {
    localStorage.setItem(REFRESH_TOKEN_KEY, 'legacy-refresh')
    const host = fakeHost()
    const store = createTokenStore()
    await store.load()
    expect(host.calls).toEqual([
      ['get_stored_refresh_token', {}],
      ['set_stored_refresh_token', { token: 'legacy-refresh' }],
    ])
    expect(host.stored()).toBe('legacy-refresh')
    expect(store.getRefresh()).toBe('legacy-refresh')
    expect(localStorage.getItem(REFRESH_TOKEN_KEY)).toBeNull()
  })

  it('prefers the credential store over a stale local-storage copy', async () => {
    localStorage.setItem(REFRESH_TOKEN_KEY, 'legacy-refresh')
    const host = fakeHost({ stored: 'current-refresh' })
    const store = createTokenStore()
    await store.load()
    expect(store.getRefresh()).toBe('current-refresh')
    expect(host.calls).toEqual([['get_stored_refresh_token', {}]])
    expect(localStorage.getItem(REFRESH_TOKEN_KEY)).toBeNull()
  })

  it('falls back to memory when no secret service answers, and never to local storage', async () => {
    localStorage.setItem(REFRESH_TOKEN_KEY, 'legacy-refresh')
    const host = fakeHost({ failing: new Set(['get_stored_refresh_token', 'set_stored_refresh_token']) })
    const store = createTokenStore()
    await store.load()

    expect(store.refreshTokenHome()).toBe('memory')
    expect(store.getRefresh()).toBe('legacy-refresh')
    expect(localStorage.getItem(REFRESH_TOKEN_KEY)).toBeNull()
    expect(console.warn).toHaveBeenCalledTimes(1)

    store.set('access-1', 'refresh-1')
    await store.whenSettled()
    expect(store.getRefresh()).toBe('refresh-1')
    expect(localStorage.getItem(REFRESH_TOKEN_KEY)).toBeNull()
    // Once the store is known to be missing the host is not asked again.
    expect(host.calls).toEqual([['get_stored_refresh_token', {}]])
    expect(createTokenStore().getRefresh()).toBeNull()
  })

  it('keeps the token in memory when a later write is refused', async () => {
    const host = fakeHost({ stored: 'old-refresh' })
    const store = createTokenStore()
    await store.load()
    host.failing.add('set_stored_refresh_token')

    store.set('access-1', 'new-refresh')
    await store.whenSettled()
    expect(store.refreshTokenHome()).toBe('memory')
    expect(store.getRefresh()).toBe('new-refresh')
    expect(localStorage.getItem(REFRESH_TOKEN_KEY)).toBeNull()
    store.clear()
    expect(store.getRefresh()).toBeNull()
  })

  it('does not let a slow load overwrite a token set meanwhile', async () => {
    fakeHost({ stored: 'stored-refresh' })
    const store = createTokenStore()
    const loading = store.load()
    store.set('access-1', 'fresh-refresh')
    await loading
    await store.whenSettled()
    expect(store.getRefresh()).toBe('fresh-refresh')
  })
})
