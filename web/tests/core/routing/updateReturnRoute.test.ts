import { beforeEach, describe, expect, it } from 'vitest'
import {
  clearUpdateReturnRoute,
  saveUpdateReturnRoute,
  takeUpdateReturnRoute,
  UPDATE_RETURN_ROUTE_KEY,
} from '@/core/routing/updateReturnRoute'
import { useMemoryStorage, type MemoryStorage } from '../../support/memoryStorage'

let storage: MemoryStorage
beforeEach(() => {
  storage = useMemoryStorage()
})

describe('update return route', () => {
  it.each(['/settings', '/plans/42?tab=days#today', '/'])('keeps and returns %j once', (path) => {
    saveUpdateReturnRoute(path)
    expect(storage.getItem(UPDATE_RETURN_ROUTE_KEY)).toBe(path)
    expect(takeUpdateReturnRoute()).toBe(path)
    expect(takeUpdateReturnRoute()).toBeNull()
  })

  it.each(['', 'settings', '//evil.example/path', '/presenter-display', '/presenter-display?x=1', 'https://x.test/'])(
    'refuses to save %j',
    (path) => {
      saveUpdateReturnRoute(path)
      expect(storage.getItem(UPDATE_RETURN_ROUTE_KEY)).toBeNull()
    },
  )

  it.each(['//evil.example', '/presenter-display', '', 'calendar'])(
    'drops a stored %j and removes the key',
    (stored) => {
      storage.setItem(UPDATE_RETURN_ROUTE_KEY, stored)
      expect(takeUpdateReturnRoute()).toBeNull()
      expect(storage.getItem(UPDATE_RETURN_ROUTE_KEY)).toBeNull()
    },
  )

  it('clear removes the stored path', () => {
    saveUpdateReturnRoute('/bible')
    clearUpdateReturnRoute()
    expect(takeUpdateReturnRoute()).toBeNull()
  })
})
