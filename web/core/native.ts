// The only module that touches the native host's injected bridge object.
import { HOST_UNAVAILABLE_MESSAGE, HostError, toHostError } from './hostError'

export { HOST_UNAVAILABLE_MESSAGE, HostError } from './hostError'

/** A progress channel passed as a command argument; the host streams messages on it. */
export interface NativeChannel {
  readonly id: number
  close(): void
}

export interface NativeInternals {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: (payload: unknown) => void): () => void
  emit(event: string, payload?: unknown, targetLabel?: string): Promise<void>
  Channel?: new (onmessage: (message: unknown) => void) => NativeChannel
}

declare global {
  interface Window {
    __ORLAVEX_INTERNALS__?: NativeInternals
  }
}

function internals(): NativeInternals | undefined {
  return typeof window === 'undefined' ? undefined : window.__ORLAVEX_INTERNALS__
}

export function hasNativeBridge(): boolean {
  return internals() !== undefined
}

/** Calls a native command; rejects with a `HostError` holding the host's sentence, or saying there is no host. */
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = internals()
  if (!bridge) return Promise.reject(new HostError(HOST_UNAVAILABLE_MESSAGE))
  try {
    return (bridge.invoke(command, args) as Promise<T>).catch((reason: unknown) => {
      throw toHostError(reason, command)
    })
  } catch (reason) {
    return Promise.reject(toHostError(reason, command))
  }
}

/** A channel for a command's streamed messages, or null without a host. */
export function createChannel<T>(onMessage: (message: T) => void): NativeChannel | null {
  const bridge = internals()
  if (!bridge?.Channel) return null
  return new bridge.Channel(onMessage as (message: unknown) => void)
}

export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  const bridge = internals()
  if (!bridge) return () => {}
  return bridge.listen(event, handler as (payload: unknown) => void)
}

export function emit(event: string, payload?: unknown, targetLabel?: string): Promise<void> {
  const bridge = internals()
  if (!bridge) return Promise.resolve()
  return bridge.emit(event, payload, targetLabel)
}

/** The host's event for a change of a window's size or minimised state, sent to that window only. */
export const WINDOW_RESIZED_EVENT = 'orlavex:window-resized'

/**
 * Calls `onMinimised` whenever the window this page runs in is minimised.
 * In the native host the window's own resize event says whether it is now
 * minimised. Without the host bridge the page can only infer it: a resize or
 * visibility change that leaves the document hidden is a minimise, but a page
 * that is placed while still hidden must have been seen first. Resolves with
 * the remover once the watcher is in place.
 */
export function watchWindowMinimised(onMinimised: () => void): Promise<() => void> {
  if (typeof window === 'undefined' || typeof document === 'undefined') return Promise.resolve(() => {})
  if (hasNativeBridge()) {
    const remove = listen<{ minimized?: unknown } | null>(WINDOW_RESIZED_EVENT, (payload) => {
      if (payload?.minimized === true) onMinimised()
    })
    return Promise.resolve(remove)
  }
  let seen = document.visibilityState === 'visible'
  const check = () => {
    if (document.visibilityState === 'visible') seen = true
    else if (seen) onMinimised()
  }
  window.addEventListener('resize', check)
  document.addEventListener('visibilitychange', check)
  return Promise.resolve(() => {
    window.removeEventListener('resize', check)
    document.removeEventListener('visibilitychange', check)
  })
}
