// Local storage that never throws. A missing, full or locked storage (private
// browsing, a quota, a disabled webview store) must never break a screen, so
// reads fall back to null or the caller's default and writes report false.

function storage(): Storage | null {
  try {
    const store = globalThis.localStorage
    return store ?? null
  } catch {
    return null
  }
}

export function storageGet(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null
  } catch {
    return null
  }
}

export function storageSet(key: string, value: string): boolean {
  const store = storage()
  if (!store) return false
  try {
    store.setItem(key, value)
    return true
  } catch {
    return false
  }
}

export function storageRemove(key: string): boolean {
  const store = storage()
  if (!store) return false
  try {
    store.removeItem(key)
    return true
  } catch {
    return false
  }
}

/**
 * Reads a JSON value. The fallback stands in for a missing, empty or corrupt
 * value and for one the validator rejects (returns null or undefined); the
 * stored text is left untouched either way.
 */
export function storageGetJson<T>(
  key: string,
  fallback: T,
  validate?: (value: unknown) => T | null | undefined,
): T {
  const raw = storageGet(key)
  if (raw === null || raw === '') return fallback
  let parsed: unknown
  try {
    parsed = JSON.parse(raw)
  } catch {
    return fallback
  }
  if (!validate) return parsed as T
  try {
    return validate(parsed) ?? fallback
  } catch {
    return fallback
  }
}

export function storageSetJson(key: string, value: unknown): boolean {
  let text: string | undefined
  try {
    text = JSON.stringify(value)
  } catch {
    return false
  }
  // undefined, functions and symbols have no JSON form
  if (typeof text !== 'string') return false
  return storageSet(key, text)
}

/** True only when the browser says it is offline; an unknown state counts as online. */
export function isOffline(): boolean {
  return typeof navigator !== 'undefined' && navigator.onLine === false
}
