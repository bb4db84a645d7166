// Credentials of the signed-in user: the access token (memory only), the
// refresh token and the session flag.
//
// Inside the native host the refresh token lives in the operating system's
// credential store, reached through three host commands; this module keeps a
// copy in memory so that getRefresh answers at once. The copy is loaded once,
// started at start-up (initTokenStore) without holding up the first paint;
// every refresh waits for it (refreshCoordinator). When no credential store
// answers, the token is kept in memory for this run only: it is never written
// to local storage or a file there. In an ordinary browser the refresh token
// is kept in local storage.
import { hasNativeBridge, invoke } from '../native'
import { storageGet, storageRemove, storageSet } from '../storage'

export const SESSION_KEY = 'orlavex:session'
export const REFRESH_TOKEN_KEY = 'orlavex:rt'
/** Written by older releases; only ever removed. */
export const LEGACY_TOKEN_KEYS = ['orlavex:access_token', 'orlavex:refresh_token'] as const

/** Where the refresh token is kept in this window. */
export type RefreshTokenHome = 'local-storage' | 'credential-store' | 'memory'

export interface TokenStore {
  getAccess(): string | null
  getRefresh(): string | null
  hasSession(): boolean
  /** Keeps the access token; a missing refresh token leaves the stored one as it is. */
  set(accessToken: string, refreshToken?: string | null): void
  clear(): void
  /** Loads the credential-store copy once; resolves at once outside the native host. */
  load(): Promise<void>
  /** Resolves when every credential-store call started so far has finished. */
  whenSettled(): Promise<void>
  refreshTokenHome(): RefreshTokenHome
}

export function createTokenStore(): TokenStore {
  let accessToken: string | null = null
  let home: RefreshTokenHome = hasNativeBridge() ? 'credential-store' : 'local-storage'
  // The in-memory refresh token used by 'credential-store' and 'memory'.
  let refreshCopy: string | null = null
  // Set once set() or clear() has run, so a slow load never overwrites newer state.
  let changedSinceStart = false
  let loading: Promise<void> | null = null
  // Host calls run one after another so that a clear never overtakes a set.
  let queue: Promise<void> = Promise.resolve()

  function enqueue(step: () => Promise<void>): Promise<void> {
    queue = queue.then(step, step)
    return queue
  }

  function fallBackToMemory(reason: unknown): void {
    if (home === 'memory') return
    home = 'memory'
    console.warn(
      '[Orlavex] The system credential store is not available; the sign-in is kept only until the app closes.',
      reason,
    )
  }

  function removeLegacyKeys(): void {
    for (const key of LEGACY_TOKEN_KEYS) storageRemove(key)
  }

  async function loadFromCredentialStore(): Promise<void> {
    const legacy = storageGet(REFRESH_TOKEN_KEY) || null
    let stored: string | null
    try {
      const answer = await invoke<unknown>('get_stored_refresh_token')
      stored = typeof answer === 'string' && answer !== '' ? answer : null
    } catch (error) {
      fallBackToMemory(error)
      if (!changedSinceStart) refreshCopy = legacy
      storageRemove(REFRESH_TOKEN_KEY)
      return
    }
    if (!changedSinceStart) refreshCopy = stored ?? legacy
    if (legacy === null) return
    // A token left in local storage by an older release moves to the credential store.
    if (stored === null && !changedSinceStart) {
      try {
        await invoke('set_stored_refresh_token', { token: legacy })
      } catch (error) {
        fallBackToMemory(error)
      }
    }
    storageRemove(REFRESH_TOKEN_KEY)
  }

  function persistRefresh(token: string): void {
    if (home === 'local-storage') {
      storageSet(REFRESH_TOKEN_KEY, token)
      return
    }
    refreshCopy = token
    if (home === 'credential-store') {
      void enqueue(async () => {
        if (home !== 'credential-store') return
        try {
          await invoke('set_stored_refresh_token', { token })
        } catch (error) {
          fallBackToMemory(error)
        }
      })
    }
  }

  function forgetRefresh(): void {
    storageRemove(REFRESH_TOKEN_KEY)
    if (home === 'local-storage') return
    refreshCopy = null
    if (home === 'credential-store') {
      void enqueue(async () => {
        if (home !== 'credential-store') return
        try {
          await invoke('delete_stored_refresh_token')
        } catch (error) {
          fallBackToMemory(error)
        }
      })
    }
  }

  return {
    getAccess: () => accessToken,
    getRefresh: () => (home === 'local-storage' ? storageGet(REFRESH_TOKEN_KEY) : refreshCopy),
    hasSession: () => storageGet(SESSION_KEY) === '1',
    set(token, refreshToken) {
      changedSinceStart = true
      accessToken = token
      storageSet(SESSION_KEY, '1')
      if (typeof refreshToken === 'string' && refreshToken !== '') persistRefresh(refreshToken)
      removeLegacyKeys()
    },
    clear() {
      changedSinceStart = true
      accessToken = null
      storageRemove(SESSION_KEY)
      forgetRefresh()
      removeLegacyKeys()
    },
    load() {
      if (!loading) {
        loading = home === 'credential-store' ? enqueue(loadFromCredentialStore) : Promise.resolve()
      }
      return loading
    },
    whenSettled: () => queue,
    refreshTokenHome: () => home,
  }
}

/** The one token store of this window. */
export const tokenStore = createTokenStore()

/** Starts loading the refresh token from the credential store; a refresh waits for it. */
export function initTokenStore(): Promise<void> {
  return tokenStore.load()
}
