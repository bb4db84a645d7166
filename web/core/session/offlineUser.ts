// A copy of the signed-in user kept on the device, so that some screens work
// while the server cannot be reached. A cache that is corrupt, foreign or from
// a newer release is ignored: it never yields a partial user.
import { isRole, type User } from './account'
import { storageGet, storageRemove, storageSetJson } from '../storage'

export const OFFLINE_USER_KEY = 'orlavex:offline-user'
export const OFFLINE_USER_SCHEMA = 1

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i

export function isUuid(value: unknown): value is string {
  return typeof value === 'string' && UUID.test(value)
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** A user record rebuilt from stored data, with unknown members dropped; null when it does not pass. */
export function validateUserRecord(value: unknown): User | null {
  if (!isPlainObject(value)) return null
  const { id, email, displayName, createdAt, isActive, role, churchId, isEmailVerified } = value
  if (!isUuid(id)) return null
  if (typeof email !== 'string' || typeof displayName !== 'string' || typeof createdAt !== 'string') return null
  if (isActive === false) return null
  if (!isRole(role)) return null
  return {
    id,
    email,
    displayName,
    role,
    createdAt,
    churchId: isUuid(churchId) ? churchId : null,
    isEmailVerified: isEmailVerified === true,
    isActive: true,
  }
}

export function readOfflineUser(): User | null {
  const raw = storageGet(OFFLINE_USER_KEY)
  if (!raw) return null
  let parsed: unknown
  try {
    parsed = JSON.parse(raw)
  } catch {
    return null
  }
  if (!isPlainObject(parsed)) return null
  if (!('user' in parsed)) {
    // Older releases stored the bare user record.
    return validateUserRecord(parsed)
  }
  if (parsed.schemaVersion !== OFFLINE_USER_SCHEMA || typeof parsed.cachedAt !== 'string') return null
  return validateUserRecord(parsed.user)
}

export function writeOfflineUser(user: User, now: Date = new Date()): void {
  storageSetJson(OFFLINE_USER_KEY, { schemaVersion: OFFLINE_USER_SCHEMA, cachedAt: now.toISOString(), user })
}

export function removeOfflineUser(): void {
  storageRemove(OFFLINE_USER_KEY)
}
