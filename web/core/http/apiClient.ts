// The one HTTP client for the Orlavex server's REST API. Every request carries
// the current access token; a request the server rejects with 401 waits for a
// renewed token and is sent once more (see refreshOnReject.ts).
import axios, { type AxiosAdapter, type AxiosInstance } from 'axios'
import { apiBaseUrl } from '../config'
import { installRefreshOnReject } from './refreshOnReject'
import { refreshCoordinator, type RefreshCoordinator } from '../session/refreshCoordinator'
import { tokenStore, type TokenStore } from '../session/tokenStore'

export const REQUEST_TIMEOUT_MS = 15_000

export interface ApiClientOptions {
  baseURL: string
  tokens: Pick<TokenStore, 'getAccess' | 'getRefresh' | 'hasSession' | 'set' | 'clear'>
  /** A stand-in transport for tests; the bare refresh request uses it too. */
  adapter?: AxiosAdapter
  /** Keeps refreshes one at a time across tabs; one of its own by default. */
  coordinator?: RefreshCoordinator
}

export function createApiClient({ baseURL, tokens, adapter, coordinator }: ApiClientOptions): AxiosInstance {
  const client = axios.create({
    baseURL,
    timeout: REQUEST_TIMEOUT_MS,
    withCredentials: true,
    headers: { 'Content-Type': 'application/json' },
    ...(adapter ? { adapter } : {}),
  })
  client.interceptors.request.use((config) => {
    const token = tokens.getAccess()
    if (token) config.headers.set('Authorization', `Bearer ${token}`)
    else config.headers.delete('Authorization')
    return config
  })
  installRefreshOnReject(client, { baseURL, tokens, coordinator })
  return client
}

/** The client every service uses. */
export const apiClient = createApiClient({ baseURL: apiBaseUrl, tokens: tokenStore, coordinator: refreshCoordinator })
