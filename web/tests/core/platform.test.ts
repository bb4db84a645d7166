import { afterEach, describe, expect, it, vi } from 'vitest'
import { detectPlatform } from '@/core/platform'

afterEach(() => {
  delete window.__ORLAVEX_INTERNALS__
  vi.resetModules()
})

describe('detectPlatform', () => {
  it('is all false outside a browser window', () => {
    expect(detectPlatform(null)).toEqual({
      isNativeShell: false,
      isMacPlatform: false,
      isWindowsPlatform: false,
      modifierKeyLabel: 'Ctrl',
    })
  })

  it.each([
    ['MacIntel', 'Mozilla/5.0 (Macintosh)', true, false],
    ['iPhone', '', true, false],
    ['', 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', true, false],
    ['Win32', 'Mozilla/5.0 (Windows NT 10.0)', false, true],
    ['', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)', false, true],
    ['Linux x86_64', 'Mozilla/5.0 (X11; Linux x86_64)', false, false],
    // The platform string wins over the user agent when it is present.
    ['Linux x86_64', 'Mozilla/5.0 (Macintosh)', false, false],
  ])('platform %j, agent %j: mac %s, windows %s', (platform, userAgent, mac, windows) => {
    const flags = detectPlatform({ hasNativeBridge: false, platform, userAgent })
    expect(flags.isMacPlatform).toBe(mac)
    expect(flags.isWindowsPlatform).toBe(windows)
    expect(flags.modifierKeyLabel).toBe(mac ? '⌘' : 'Ctrl')
  })

  it('reads the native bridge object present when the module loads', async () => {
    window.__ORLAVEX_INTERNALS__ = {
      invoke: async () => null,
      listen: () => () => {},
      emit: async () => {},
    }
    const fresh = await import('@/core/platform')
    expect(fresh.isNativeShell).toBe(true)
  })

  it('is not the native shell in an ordinary browser', async () => {
    const fresh = await import('@/core/platform')
    expect(fresh.isNativeShell).toBe(false)
  })
})
