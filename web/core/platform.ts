// Platform flags, computed once when the client starts.
import { hasNativeBridge } from './native'

export interface PlatformFlags {
  isNativeShell: boolean
  isMacPlatform: boolean
  isWindowsPlatform: boolean
  modifierKeyLabel: '⌘' | 'Ctrl'
}

export interface PlatformProbe {
  hasNativeBridge: boolean
  platform?: string
  userAgent?: string
}

const MAC_LIKE = /mac|iphone|ipad|ipod/i
const WINDOWS = /win/i

export function detectPlatform(probe: PlatformProbe | null): PlatformFlags {
  if (!probe) {
    return { isNativeShell: false, isMacPlatform: false, isWindowsPlatform: false, modifierKeyLabel: 'Ctrl' }
  }
  // Newer iPads report an empty platform string; the user agent still names them.
  const name = probe.platform || probe.userAgent || ''
  const isMacPlatform = MAC_LIKE.test(name)
  return {
    isNativeShell: probe.hasNativeBridge,
    isMacPlatform,
    isWindowsPlatform: WINDOWS.test(name),
    modifierKeyLabel: isMacPlatform ? '⌘' : 'Ctrl',
  }
}

function probeWindow(): PlatformProbe | null {
  if (typeof window === 'undefined') return null
  const nav = typeof navigator === 'undefined' ? undefined : navigator
  return {
    hasNativeBridge: hasNativeBridge(),
    platform: nav?.platform ?? '',
    userAgent: nav?.userAgent ?? '',
  }
}

export const { isNativeShell, isMacPlatform, isWindowsPlatform, modifierKeyLabel } = detectPlatform(probeWindow())
