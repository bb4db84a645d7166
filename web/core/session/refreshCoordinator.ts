// One token refresh at a time across every tab of this origin. The tabs share
// one stored refresh token and the server rotates it on every use, so two
// tabs that refresh at once would otherwise race: one gets the new token, the
// other's (now spent) token is refused, and that refusal used to clear the
// storage both tabs share, signing the user out everywhere.
//
// Refreshes therefore run under the Web Lock "orlavex:refresh" (or, where a
// webview has no Web Locks, one after another within the tab), read the stored
// token only once they hold it, and after a refusal look again: a token that
// changed meanwhile was stored by another tab's refresh or sign-in, and is
// tried once instead of ending the session. The first start of a window does
// not wait for the credential store before it paints, so a refresh first
// waits for the stored token to be loaded.
import { responseStatus } from '../http/apiErrors'
import { tokenStore, type TokenStore } from './tokenStore'

export const REFRESH_LOCK_NAME = 'orlavex:refresh'

/** The part of the Web Locks API used here. */
export interface LockRequester {
  request<T>(name: string, callback: () => Promise<T>): Promise<T>
}

export interface RefreshCoordinator {
  /**
   * Runs `send` with the stored refresh token while no other refresh runs;
   * `send` stores what the server issues before it resolves.
   */
  refresh<T>(send: (refreshToken: string | null) => Promise<T>): Promise<T>
}

function browserLocks(): LockRequester | null {
  const locks = typeof navigator === 'undefined' ? undefined : (navigator as { locks?: LockRequester }).locks
  return locks && typeof locks.request === 'function' ? locks : null
}

/** A refusal of the token itself, as opposed to an outage or a server failure. */
function isRefusal(error: unknown): boolean {
  const status = responseStatus(error)
  return status !== null && status >= 400 && status < 500
}

export function createRefreshCoordinator(
  tokens: Pick<TokenStore, 'getRefresh'> & Partial<Pick<TokenStore, 'load'>>,
  locks: LockRequester | null = browserLocks(),
): RefreshCoordinator {
  let queue: Promise<unknown> = Promise.resolve()

  function exclusive<T>(task: () => Promise<T>): Promise<T> {
    if (locks) return locks.request(REFRESH_LOCK_NAME, task)
    const run = queue.then(task, task)
    queue = run.catch(() => {})
    return run
  }

  return {
    refresh(send) {
      return exclusive(async () => {
        await tokens.load?.()
        const used = tokens.getRefresh()
        try {
          return await send(used)
        } catch (error) {
          const stored = tokens.getRefresh()
          if (isRefusal(error) && stored !== null && stored !== used) return send(stored)
          throw error
        }
      })
    },
  }
}

/** The coordinator of this window, shared by the session restore and the refresh after a 401. */
export const refreshCoordinator = createRefreshCoordinator(tokenStore)
