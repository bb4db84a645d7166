import { AxiosError } from 'axios'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createRefreshCoordinator, REFRESH_LOCK_NAME, type LockRequester } from '@/core/session/refreshCoordinator'
import { createTokenStore, type TokenStore } from '@/core/session/tokenStore'
import { useMemoryStorage } from '../../support/memoryStorage'

const refused = (status: number) =>
  new AxiosError('refused', 'ERR_BAD_REQUEST', undefined, {}, { status, data: {}, statusText: '', headers: {}, config: {} as never })

/** One lock shared by every "tab" of a test, granted in order like the browser's. */
function sharedLock(): LockRequester & { names: string[] } {
  let tail: Promise<unknown> = Promise.resolve()
  const names: string[] = []
  return {
    names,
    request(name, callback) {
      names.push(name)
      const run = tail.then(callback)
      tail = run.catch(() => {})
      return run
    },
  }
}

/** A server that rotates the refresh token on every use and refuses a spent one. */
function rotatingServer(tokens: TokenStore, first: string) {
  let current = first
  let issued = 0
  const seen: (string | null)[] = []
  const send = async (token: string | null) => {
    seen.push(token)
    await new Promise((resolve) => setTimeout(resolve, 5))
    if (token !== current) throw refused(401)
    current = `rt-${++issued}`
    tokens.set(`access-${issued}`, current)
    return current
  }
  return { send, seen }
}

beforeEach(() => {
  useMemoryStorage()
})

describe('refreshes across tabs', () => {
  it('two tabs restoring at once both stay signed in: the second reads the token the first stored', async () => {
    // Two tabs: their own token stores over the one local storage, one lock.
    const tabA = createTokenStore()
    const tabB = createTokenStore()
    tabA.set('', 'rt-0')
    const lock = sharedLock()
    const server = rotatingServer(tabA, 'rt-0')

    const results = await Promise.all([
      createRefreshCoordinator(tabA, lock).refresh(server.send),
      createRefreshCoordinator(tabB, lock).refresh(server.send),
    ])

    expect(results).toEqual(['rt-1', 'rt-2'])
    expect(server.seen).toEqual(['rt-0', 'rt-1'])
    expect(tabB.getRefresh()).toBe('rt-2')
    expect(lock.names).toEqual([REFRESH_LOCK_NAME, REFRESH_LOCK_NAME])
  })

  it('without Web Locks, one tab\'s refreshes still run one after another', async () => {
    const tokens = createTokenStore()
    tokens.set('', 'rt-0')
    const server = rotatingServer(tokens, 'rt-0')
    const coordinator = createRefreshCoordinator(tokens, null)
    await expect(Promise.all([coordinator.refresh(server.send), coordinator.refresh(server.send)])).resolves.toEqual([
      'rt-1',
      'rt-2',
    ])
  })

  it('uses the browser\'s Web Locks under one name when they exist', async () => {
    const request = vi.fn((_name: string, callback: () => Promise<unknown>) => callback())
    vi.stubGlobal('navigator', { ...navigator, locks: { request } })
    const tokens = createTokenStore()
    tokens.set('', 'rt-0')
    await createRefreshCoordinator(tokens).refresh(async (token) => token)
    expect(request).toHaveBeenCalledWith('orlavex:refresh', expect.any(Function))
  })
})

describe('after a refusal', () => {
  it.each<[string, number, boolean, (string | null)[]]>([
    ['another tab stored a new token meanwhile: it is tried once', 401, true, ['rt-spent', 'rt-fresh']],
    ['the token did not change: the refusal stands', 401, false, ['rt-spent']],
    ['a server failure is no refusal, whatever was stored', 503, true, ['rt-spent']],
  ])('%s', async (_case, status, changed, expected) => {
    const tokens = createTokenStore()
    tokens.set('', 'rt-spent')
    const seen: (string | null)[] = []
    const send = async (token: string | null) => {
      seen.push(token)
      if (token === 'rt-fresh') return 'signed-in'
      // Another tab rotates the stored token while this refresh is on its way.
      if (changed) tokens.set('', 'rt-fresh')
      throw refused(status)
    }
    const outcome = createRefreshCoordinator(tokens, null).refresh(send)
    if (expected.length === 2) await expect(outcome).resolves.toBe('signed-in')
    else await expect(outcome).rejects.toMatchObject({ response: { status } })
    expect(seen).toEqual(expected)
    // The coordinator itself never clears what another tab stored.
    if (changed) expect(tokens.getRefresh()).toBe('rt-fresh')
  })
})

describe('at start-up in the native host', () => {
  afterEach(() => {
    delete window.__ORLAVEX_INTERNALS__
  })

  it('a refresh asked for before the credential store answered waits and sends the stored token', async () => {
    let answer: (token: string) => void = () => {}
    const stored = new Promise<string>((resolve) => (answer = resolve))
    window.__ORLAVEX_INTERNALS__ = {
      invoke: async (command) => (command === 'get_stored_refresh_token' ? stored : null),
      listen: () => () => {},
      emit: async () => {},
    }
    const tokens = createTokenStore()
    void tokens.load() // started at start-up, not awaited
    const seen: (string | null)[] = []
    const outcome = createRefreshCoordinator(tokens, null).refresh(async (token) => {
      seen.push(token)
      return 'signed-in'
    })
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(seen).toEqual([])
    answer('rt-stored')
    await expect(outcome).resolves.toBe('signed-in')
    expect(seen).toEqual(['rt-stored'])
  })
})
