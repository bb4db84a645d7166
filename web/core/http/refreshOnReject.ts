// Renewing the access token after the server rejects a request with 401.
//
// Exactly one refresh runs at a time: requests rejected while it runs wait in
// a queue and are re-sent with the new token when it succeeds, or fail with
// its error when it does not. Every request is re-sent at most once, so a
// second 401 ends it without another refresh. The refresh itself is a bare
// request that bypasses this client's handlers: it carries no Authorization
// header and can never start this procedure again.
//
// Calls that prove who the user is (sign-in, registration, password change,
// sign-out) and the refresh call itself stay out: a 401 there means a wrong
// password or a spent token, and answering it with a refresh of the stored
// session would bring back whoever was signed in before.
import axios, { type AxiosError, type AxiosInstance, type InternalAxiosRequestConfig } from 'axios'
import { requireAuthResponse, type AuthResponse, type User } from '../session/account'
import { isNetworkError } from './apiErrors'
import { createRefreshCoordinator, type RefreshCoordinator } from '../session/refreshCoordinator'
import type { TokenStore } from '../session/tokenStore'

declare module 'axios' {
  interface AxiosRequestConfig {
    /** Marks the calls that never go through the refresh after a 401 (see above). */
    authCall?: 'credentials' | 'refresh'
  }
}

export const SESSION_REFRESHED_EVENT = 'auth:session-refreshed'
export const SESSION_EXPIRED_EVENT = 'auth:session-expired'

/** Time limit of the bare refresh request. */
const REFRESH_TIMEOUT_MS = 15_000

interface RetriableConfig extends InternalAxiosRequestConfig {
  _resent?: boolean
}

interface Waiter {
  resolve(token: string): void
  reject(error: unknown): void
}

export interface RefreshDeps {
  baseURL: string
  tokens: Pick<TokenStore, 'getRefresh' | 'hasSession' | 'set' | 'clear'>
  /** Shared with the session restore's refresh; one of its own by default. */
  coordinator?: RefreshCoordinator
}

/** Tells the window that the stored session was refused and is gone. */
export function announceSessionExpired(): void {
  dispatch(SESSION_EXPIRED_EVENT)
}

function dispatch(name: string, detail?: unknown): void {
  if (typeof window === 'undefined') return
  window.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }))
}

export function installRefreshOnReject(
  client: AxiosInstance,
  { baseURL, tokens, coordinator = createRefreshCoordinator(tokens) }: RefreshDeps,
): void {
  let refreshing = false
  let waiting: Waiter[] = []

  const refreshAccessToken = () => coordinator.refresh(sendRefresh)

  async function sendRefresh(refreshToken: string | null): Promise<string> {
    const response = await axios.request<AuthResponse>({
      method: 'post',
      url: `${baseURL}/api/auth/refresh`,
      data: { refreshToken: refreshToken ?? null },
      headers: { 'Content-Type': 'application/json' },
      withCredentials: true,
      timeout: REFRESH_TIMEOUT_MS,
      // The same transport as the client (a stand-in one in tests), without its handlers.
      adapter: client.defaults.adapter,
    })
    const body = requireAuthResponse(response.data)
    tokens.set(body.accessToken, body.refreshToken)
    if (body.user) dispatch(SESSION_REFRESHED_EVENT, { user: body.user satisfies User })
    return body.accessToken
  }

  function resend(config: RetriableConfig, token: string) {
    config.headers.set('Authorization', `Bearer ${token}`)
    return client.request(config)
  }

  client.interceptors.response.use(undefined, async (error: AxiosError) => {
    const config = error?.config as RetriableConfig | undefined
    if (!config || error.response?.status !== 401 || config._resent || config.authCall) throw error
    if (!tokens.hasSession()) {
      tokens.clear()
      throw error
    }
    config._resent = true

    if (refreshing) {
      const token = await new Promise<string>((resolve, reject) => waiting.push({ resolve, reject }))
      return resend(config, token)
    }

    refreshing = true
    let token: string
    try {
      token = await refreshAccessToken()
    } catch (refreshError) {
      // The mark goes before anyone is told, so a request rejected from here on starts afresh.
      refreshing = false
      const queued = waiting
      waiting = []
      for (const waiter of queued) waiter.reject(refreshError)
      if (!isNetworkError(refreshError)) {
        tokens.clear()
        dispatch(SESSION_EXPIRED_EVENT)
      }
      throw error
    }
    refreshing = false
    const queued = waiting
    waiting = []
    for (const waiter of queued) waiter.resolve(token)
    return resend(config, token)
  })
}
