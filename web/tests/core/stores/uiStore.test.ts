import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { THEME_KEY, useUiStore } from '@/core/stores/uiStore'
import { useMemoryStorage, type MemoryStorage } from '../../support/memoryStorage'

/** A colour-scheme media query whose answer the test can change. */
function fakeColorScheme(initiallyDark: boolean) {
  const listeners = new Set<(event: MediaQueryListEvent) => void>()
  const query = {
    matches: initiallyDark,
    media: '(prefers-color-scheme: dark)',
    addEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.delete(listener),
  }
  vi.stubGlobal('matchMedia', (media: string) => {
    expect(media).toBe('(prefers-color-scheme: dark)')
    return query
  })
  return {
    listeners,
    change(dark: boolean) {
      query.matches = dark
      for (const listener of listeners) listener({ matches: dark } as MediaQueryListEvent)
    },
  }
}

const isDark = () => document.documentElement.classList.contains('dark')
let storage: MemoryStorage

beforeEach(() => {
  storage = useMemoryStorage()
  document.documentElement.className = ''
  setActivePinia(createPinia())
})

describe('store "ui" theme', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    ['Dark', 'system'],
    ['blue', 'system'],
    ['', 'system'],
    [null, 'system'],
  ])('reads a stored %j as %j', (stored, expected) => {
    if (stored !== null) storage.setItem(THEME_KEY, stored)
    expect(useUiStore().theme).toBe(expected)
  })

  it('"system" follows the colour-scheme preference while the client runs', () => {
    const scheme = fakeColorScheme(false)
    const ui = useUiStore()
    ui.initTheme()
    expect(isDark()).toBe(false)

    scheme.change(true)
    expect(isDark()).toBe(true)
    expect(ui.resolvedTheme).toBe('dark')
    scheme.change(false)
    expect(isDark()).toBe(false)
  })

  it('a chosen theme ignores changes of the system setting', () => {
    storage.setItem(THEME_KEY, 'light')
    const scheme = fakeColorScheme(false)
    const ui = useUiStore()
    ui.initTheme()
    scheme.change(true)
    expect(isDark()).toBe(false)
    expect(ui.resolvedTheme).toBe('light')

    // Back to "system" picks up the setting that changed meanwhile.
    ui.setTheme('system')
    expect(isDark()).toBe(true)
  })

  it('setTheme applies at once and stores the plain name', () => {
    fakeColorScheme(false)
    const ui = useUiStore()
    ui.initTheme()
    ui.setTheme('dark')
    expect(isDark()).toBe(true)
    expect(storage.getItem(THEME_KEY)).toBe('dark')
    ui.setTheme('light')
    expect(isDark()).toBe(false)
    expect(storage.getItem(THEME_KEY)).toBe('light')
  })

  it('subscribes once however often initTheme runs, and lets go when the store goes', () => {
    const scheme = fakeColorScheme(true)
    const ui = useUiStore()
    ui.initTheme()
    ui.initTheme()
    expect(scheme.listeners.size).toBe(1)
    expect(isDark()).toBe(true)
    ui.$dispose()
    expect(scheme.listeners.size).toBe(0)
  })

  it('works without the media query', () => {
    vi.stubGlobal('matchMedia', undefined)
    const ui = useUiStore()
    ui.initTheme()
    expect(ui.resolvedTheme).toBe('light')
  })
})

describe('store "ui" panels', () => {
  it('toggles the sidebar and opens and closes the command palette', () => {
    const ui = useUiStore()
    expect([ui.sidebarCollapsed, ui.commandPaletteOpen]).toEqual([false, false])
    ui.toggleSidebar()
    ui.openCommandPalette()
    expect([ui.sidebarCollapsed, ui.commandPaletteOpen]).toEqual([true, true])
    ui.toggleSidebar()
    ui.closeCommandPalette()
    expect([ui.sidebarCollapsed, ui.commandPaletteOpen]).toEqual([false, false])
  })
})
