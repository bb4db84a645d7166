// Store tests against the shared client on a fake transport, without a router.
import { createPinia, setActivePinia } from 'pinia'
import { vi } from 'vitest'
import { apiClient } from '@/core/http/apiClient'
import { fakeTransport, type Handler } from './fakeTransport'
import { useMemoryStorage } from './memoryStorage'

export function restStoreSetup(handler: Handler) {
  useMemoryStorage()
  setActivePinia(createPinia())
  const transport = fakeTransport(handler)
  apiClient.defaults.adapter = transport.adapter
  return transport
}

/** A clock the test moves by hand; only Date is faked, promises and timers run as usual. */
export function manualClock(start = Date.UTC(2024, 5, 1, 9, 0, 0)) {
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(start)
  return { advance: (ms: number) => vi.setSystemTime(Date.now() + ms) }
}

export function goOffline() {
  vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false)
}
