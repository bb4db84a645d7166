// Reading failures of server calls: whether the server answered at all, and
// the sentence it gave for the user.
import { isAxiosError } from 'axios'
import { HostError } from '../hostError'
import { isOffline } from '../storage'

/** The JSON body the server sends with a refusal. */
export interface ServerErrorBody {
  title?: string
  description?: string
}

function hasResponse(error: object): boolean {
  return 'response' in error && (error as { response?: unknown }).response != null
}

/**
 * True when the server was never heard from: the browser is offline, the
 * request went out and nothing came back (a time-out included), or the HTTP
 * layer says so by its code. Any answer from the server, of any status, is
 * not a network error.
 */
export function isNetworkError(error: unknown): boolean {
  if (typeof error !== 'object' || error === null) return false
  if (hasResponse(error)) return false
  if (isOffline()) return true
  const { request, code } = error as { request?: unknown; code?: unknown }
  if (request != null) return true
  return code === 'ERR_NETWORK' || code === 'ECONNABORTED'
}

/** The HTTP status of the server's answer, or null when there was none. */
export function responseStatus(error: unknown): number | null {
  if (!isAxiosError(error)) return null
  return error.response?.status ?? null
}

/** The refusal's JSON body; any failure shaped like an HTTP error with a response counts. */
function errorBody(error: unknown): ServerErrorBody | null {
  if (typeof error !== 'object' || error === null) return null
  const data = (error as { response?: { data?: unknown } | null }).response?.data
  return typeof data === 'object' && data !== null ? (data as ServerErrorBody) : null
}

function nonEmpty(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null
}

/** The server's `description`, else null. */
export function serverDescription(error: unknown): string | null {
  return nonEmpty(errorBody(error)?.description)
}

/** The server's `description`, else its `title`, else null. */
export function serverDescriptionOrTitle(error: unknown): string | null {
  const body = errorBody(error)
  return nonEmpty(body?.description) ?? nonEmpty(body?.title)
}

export const UNREACHABLE_MESSAGE = "Can't reach the Orlavex server. Check your connection and try again."
export const TOO_SLOW_MESSAGE = 'The Orlavex server took too long to answer. Try again.'

/** A request that ran into the client's time-out (axios says ECONNABORTED with a "timeout" message, or ETIMEDOUT). */
function isTimeout(error: object): boolean {
  const { code, message } = error as { code?: unknown; message?: unknown }
  return code === 'ETIMEDOUT' || (code === 'ECONNABORTED' && typeof message === 'string' && /timeout/i.test(message))
}

/**
 * What to show for a failure: the native host's sentence; else the server's
 * sentence; else, when the server was never heard from, a sentence saying so
 * (the HTTP layer's own texts, "Network Error" or "timeout of 15000ms
 * exceeded", mean nothing to a user); else the error's own message; else
 * `fallback`. A host failure never counts as an unreachable server, even
 * while the device is offline.
 */
export function failureMessage(error: unknown, fallback: string): string {
  if (error instanceof HostError) return nonEmpty(error.message) ?? fallback
  const description = serverDescription(error)
  if (description) return description
  if (isNetworkError(error)) return isTimeout(error as object) ? TOO_SLOW_MESSAGE : UNREACHABLE_MESSAGE
  if (error instanceof Error && error.message) return error.message
  if (typeof error === 'object' && error !== null) {
    const message = nonEmpty((error as { message?: unknown }).message)
    if (message) return message
  }
  return fallback
}
