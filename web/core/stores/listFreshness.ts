// When a cached list may be served without asking the server again.

export const NOTES_FRESH_MS = 300_000
export const PLANS_FRESH_MS = 300_000
export const COMMUNITY_FRESH_MS = 120_000

/**
 * A load may be skipped only when nobody forced it, the list holds something
 * and it was loaded less than `windowMs` ago. `loadedAt` 0 means never (or stale).
 */
export function isListFresh(options: {
  force: boolean
  length: number
  loadedAt: number
  windowMs: number
  now?: number
}): boolean {
  const now = options.now ?? Date.now()
  return !options.force && options.length > 0 && options.loadedAt > 0 && now - options.loadedAt < options.windowMs
}
