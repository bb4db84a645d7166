import { beforeEach, describe, expect, it } from 'vitest'
import { OFFLINE_USER_KEY, readOfflineUser, writeOfflineUser } from '@/core/session/offlineUser'
import { MemoryStorage, useMemoryStorage } from '../../support/memoryStorage'
import { ALICE } from '../../support/users'

let storage: MemoryStorage
beforeEach(() => {
  storage = useMemoryStorage()
})

const cached = (user: unknown, extra: Record<string, unknown> = {}) =>
  JSON.stringify({ schemaVersion: 1, cachedAt: '2024-06-01T00:00:00Z', user, ...extra })

describe('offline user cache', () => {
  it('writes the schema version, the time and the user, and reads them back', () => {
    writeOfflineUser(ALICE, new Date('2024-06-02T08:00:00Z'))
    expect(JSON.parse(storage.getItem(OFFLINE_USER_KEY)!)).toEqual({ schemaVersion: 1, cachedAt: '2024-06-02T08:00:00.000Z', user: ALICE })
    expect(readOfflineUser()).toEqual(ALICE)
  })

  it.each<[string, string | null]>([
    ['nothing stored', null],
    ['bad JSON', '{"user":'],
    ['an array', '[]'],
    ['schema version 2', cached(ALICE, { schemaVersion: 2 })],
    ['no cachedAt', JSON.stringify({ schemaVersion: 1, user: ALICE })],
    ['a deactivated user', cached({ ...ALICE, isActive: false })],
    ['an unknown role', cached({ ...ALICE, role: 'Owner' })],
    ['an id that is no UUID', cached({ ...ALICE, id: 'user-1' })],
    ['a UUID with a wrong variant digit', cached({ ...ALICE, id: '3f1c2a8e-5b7d-4c1e-7a2b-6d4e8f0a1b2c' })],
    ['a missing email', cached({ ...ALICE, email: undefined })],
    ['a user that is an array', cached([ALICE])],
  ])('ignores %s', (_case, raw) => {
    if (raw !== null) storage.setItem(OFFLINE_USER_KEY, raw)
    expect(readOfflineUser()).toBeNull()
  })

  it('accepts the bare record of older releases and repairs optional fields', () => {
    storage.setItem(
      OFFLINE_USER_KEY,
      JSON.stringify({ ...ALICE, id: ALICE.id.toUpperCase(), churchId: 'church-1', isEmailVerified: 'yes', isActive: undefined, token: 'secret' }),
    )
    expect(readOfflineUser()).toEqual({ ...ALICE, id: ALICE.id.toUpperCase(), churchId: null, isEmailVerified: false, isActive: true })
  })
})
