import { AxiosError, type AxiosAdapter, type InternalAxiosRequestConfig } from 'axios'

export interface SentRequest {
  method: string
  path: string
  params: Record<string, unknown> | undefined
  authorization: string | null
  body: unknown
  withCredentials: boolean | undefined
  timeout: number | undefined
}

/** What the fake server answers: a status and body, or no answer at all. */
export type Reply = { status: number; data?: unknown } | 'network-error'

export type Handler = (request: SentRequest) => Reply | Promise<Reply>

/**
 * A stand-in for the network under axios: records every request that reaches
 * it and answers through `handler`, rejecting the way the real adapters do.
 */
export function fakeTransport(handler: Handler) {
  const requests: SentRequest[] = []
  const adapter: AxiosAdapter = async (config: InternalAxiosRequestConfig) => {
    const url = new URL(config.url ?? '', config.baseURL ? `${config.baseURL}/` : 'http://fake.invalid/')
    const auth = config.headers.get('Authorization')
    const request: SentRequest = {
      method: (config.method ?? 'get').toUpperCase(),
      path: url.pathname,
      params: config.params,
      authorization: typeof auth === 'string' ? auth : null,
      body: typeof config.data === 'string' && config.data !== '' ? JSON.parse(config.data) : config.data,
      withCredentials: config.withCredentials,
      timeout: config.timeout,
    }
    requests.push(request)
    const reply = await handler(request)
    if (reply === 'network-error') throw new AxiosError('Network Error', AxiosError.ERR_NETWORK, config, {})
    const response = { data: reply.data ?? '', status: reply.status, statusText: String(reply.status), headers: {}, config, request: {} }
    if (reply.status >= 200 && reply.status < 300) return response
    throw new AxiosError(
      `Request failed with status code ${reply.status}`,
      reply.status < 500 ? AxiosError.ERR_BAD_REQUEST : AxiosError.ERR_BAD_RESPONSE,
      config,
      {},
      response,
    )
  }
  return {
    adapter,
    requests,
    /** Requests to one path, in order. */
    to: (path: string) => requests.filter((r) => r.path === path),
  }
}

/** A JWT-shaped token that expires `seconds` from now (negative: already expired). */
export function tokenExpiringIn(seconds: number, label = 'x'): string {
  const payload = btoa(JSON.stringify({ exp: Math.floor(Date.now() / 1000) + seconds, label }))
    .replace(/\+/g, '-')
    .replace(/\//g, '_')
    .replace(/=+$/, '')
  return `eyJhbGciOiJIUzI1NiJ9.${payload}.signature`
}

/** Resolves after pending promise callbacks and timers of zero delay have run. */
export function settle(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0))
}
