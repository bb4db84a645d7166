import { afterEach, describe, expect, it, vi } from 'vitest'
import { isOffline, storageGet, storageGetJson, storageRemove, storageSet, storageSetJson } from '@/core/storage'

const realStorage = Object.getOwnPropertyDescriptor(window, 'localStorage')!

function replaceLocalStorage(descriptor: PropertyDescriptor) {
  Object.defineProperty(window, 'localStorage', { configurable: true, ...descriptor })
}

afterEach(() => {
  Object.defineProperty(window, 'localStorage', realStorage)
  localStorage.clear()
})

describe('safe storage', () => {
  it('reads, writes and removes plain strings', () => {
    expect(storageGet('orlavex:x')).toBeNull()
    expect(storageSet('orlavex:x', 'one')).toBe(true)
    expect(storageGet('orlavex:x')).toBe('one')
    expect(storageRemove('orlavex:x')).toBe(true)
    expect(storageGet('orlavex:x')).toBeNull()
  })

  const throwingStorages: Array<[string, PropertyDescriptor]> = [
    ['touching the storage object throws', { get: () => { throw new DOMException('denied', 'SecurityError') } }],
    ['the storage object is missing', { value: undefined }],
    [
      'every method throws',
      {
        value: {
          getItem: () => { throw new Error('locked') },
          setItem: () => { throw new DOMException('full', 'QuotaExceededError') },
          removeItem: () => { throw new Error('locked') },
        },
      },
    ],
  ]

  it.each(throwingStorages)('never throws when %s', (_case, descriptor) => {
    replaceLocalStorage(descriptor)
    expect(storageGet('k')).toBeNull()
    expect(storageSet('k', 'v')).toBe(false)
    expect(storageRemove('k')).toBe(false)
    expect(storageGetJson('k', { fallback: true })).toEqual({ fallback: true })
    expect(storageSetJson('k', { a: 1 })).toBe(false)
  })
})

describe('storageGetJson', () => {
  const fallback = { theme: 'default' }

  it.each([
    ['missing', null],
    ['empty', ''],
    ['not JSON', '{theme:'],
    ['truncated JSON', '{"theme": "dark"'],
  ])('returns the fallback for a %s value and leaves it stored', (_case, stored) => {
    if (stored !== null) localStorage.setItem('k', stored)
    expect(storageGetJson('k', fallback)).toBe(fallback)
    expect(localStorage.getItem('k')).toBe(stored)
  })

  it('returns the parsed value without a validator', () => {
    localStorage.setItem('k', '{"theme":"dark","n":[1,2]}')
    expect(storageGetJson('k', fallback)).toEqual({ theme: 'dark', n: [1, 2] })
  })

  it('returns what the validator makes of the value, or the fallback when it rejects', () => {
    localStorage.setItem('k', '{"theme":"dark"}')
    const repair = (v: unknown) => ({ theme: String((v as { theme: unknown }).theme).toUpperCase() })
    expect(storageGetJson('k', fallback, repair)).toEqual({ theme: 'DARK' })
    expect(storageGetJson('k', fallback, () => null)).toBe(fallback)
    expect(storageGetJson('k', fallback, () => undefined)).toBe(fallback)
    expect(
      storageGetJson('k', fallback, () => {
        throw new Error('bad shape')
      }),
    ).toBe(fallback)
  })
})

describe('storageSetJson', () => {
  it('writes the JSON text', () => {
    expect(storageSetJson('k', { a: [1, 'two'] })).toBe(true)
    expect(localStorage.getItem('k')).toBe('{"a":[1,"two"]}')
  })

  const circular: Record<string, unknown> = {}
  circular.self = circular
  it.each([
    ['a circular object', circular],
    ['a BigInt', 10n],
    ['undefined', undefined],
    ['a function', () => 1],
  ])('returns false for %s and writes nothing', (_case, value) => {
    localStorage.setItem('k', 'before')
    expect(storageSetJson('k', value)).toBe(false)
    expect(localStorage.getItem('k')).toBe('before')
  })
})

describe('isOffline', () => {
  it.each([
    [true, false],
    [false, true],
    [undefined, false],
  ])('online flag %s gives %s', (online, expected) => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(online as boolean)
    expect(isOffline()).toBe(expected)
  })
})
