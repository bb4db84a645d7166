// Reading a JWT's expiry. Only the payload's `exp` is used; the signature is
// the server's business.

/** The decoded payload of a JWT, or null when it cannot be read. */
export function decodeTokenPayload(token: string): unknown {
  const part = token.split('.')[1]
  if (!part) return null
  try {
    const base64 = part.replace(/-/g, '+').replace(/_/g, '/')
    const padded = base64 + '='.repeat((4 - (base64.length % 4)) % 4)
    const binary = atob(padded)
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0))
    return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes))
  } catch {
    return null
  }
}

/**
 * True while the token's `exp` (seconds) × 1000 is not before `now` (ms).
 * No clock-skew allowance: an unreadable token or one without a numeric `exp`
 * is simply expired.
 */
export function isTokenValid(token: string | null | undefined, now: number = Date.now()): boolean {
  if (!token) return false
  const payload = decodeTokenPayload(token)
  if (payload === null || typeof payload !== 'object') return false
  const exp = (payload as { exp?: unknown }).exp
  return typeof exp === 'number' && exp * 1000 >= now
}
