import { describe, expect, it } from 'vitest'
import { applyRootClasses, WINDOWS_NATIVE_BACKGROUND } from '@/core/rootClasses'

const none = { isNativeShell: false, isMacPlatform: false, isWindowsPlatform: false }

function apply(flags: Partial<typeof none>, hash = '') {
  const root = document.createElement('html')
  const mount = document.createElement('div')
  applyRootClasses(root, mount, { ...none, ...flags }, hash)
  return { classes: Array.from(root.classList).sort(), background: mount.style.background }
}

describe('root classes', () => {
  it.each([
    [{}, '', [], ''],
    [{ isNativeShell: true, isMacPlatform: true }, '#/bible', ['is-desktop', 'is-mac'], ''],
    [{ isMacPlatform: true }, '', ['is-mac'], ''],
    [{ isWindowsPlatform: true }, '', ['is-windows'], ''],
    [{ isNativeShell: true, isWindowsPlatform: true }, '', ['is-desktop', 'is-windows'], WINDOWS_NATIVE_BACKGROUND],
    [{ isNativeShell: true }, '#/presenter-display', ['is-desktop', 'is-presenter-display'], ''],
    [{}, '#/presenter-display?x=1', ['is-presenter-display'], ''],
  ])('flags %j at %j', (flags, hash, classes, background) => {
    const result = apply(flags, hash)
    expect(result.classes).toEqual(classes)
    expect(result.background).toBe(background)
  })
})
