// Store "ui": theme, sidebar and command-palette state shared by the shell and settings.
import { defineStore } from 'pinia'
import { computed, onScopeDispose, ref } from 'vue'
import { storageGet, storageSet } from '../storage'

export type Theme = 'light' | 'dark' | 'system'
export type ResolvedTheme = 'light' | 'dark'

export const THEME_KEY = 'orlavex:theme'
const DARK_QUERY = '(prefers-color-scheme: dark)'

export function readStoredTheme(): Theme {
  const stored = storageGet(THEME_KEY)
  return stored === 'light' || stored === 'dark' || stored === 'system' ? stored : 'system'
}

function darkQuery(): MediaQueryList | null {
  try {
    return typeof window !== 'undefined' && typeof window.matchMedia === 'function'
      ? window.matchMedia(DARK_QUERY)
      : null
  } catch {
    return null
  }
}

function applyThemeClass(theme: ResolvedTheme): void {
  if (typeof document === 'undefined') return
  document.documentElement.classList.toggle('dark', theme === 'dark')
}

export const useUiStore = defineStore('ui', () => {
  const theme = ref<Theme>(readStoredTheme())
  const systemPrefersDark = ref(darkQuery()?.matches ?? false)
  const sidebarCollapsed = ref(false)
  const commandPaletteOpen = ref(false)

  const resolvedTheme = computed<ResolvedTheme>(() =>
    theme.value === 'system' ? (systemPrefersDark.value ? 'dark' : 'light') : theme.value,
  )

  let stopFollowingSystem: (() => void) | null = null

  function setTheme(next: Theme): void {
    theme.value = next
    storageSet(THEME_KEY, next)
    applyThemeClass(resolvedTheme.value)
  }

  /** Applies the theme and follows the system's light/dark setting while the theme is "system". */
  function initTheme(): void {
    const query = darkQuery()
    systemPrefersDark.value = query?.matches ?? false
    applyThemeClass(resolvedTheme.value)
    if (stopFollowingSystem || !query) return
    const onChange = (event: MediaQueryListEvent) => {
      systemPrefersDark.value = event.matches
      if (theme.value === 'system') applyThemeClass(resolvedTheme.value)
    }
    if (typeof query.addEventListener === 'function') {
      query.addEventListener('change', onChange)
      stopFollowingSystem = () => query.removeEventListener('change', onChange)
    } else {
      // Older WebKit only knows the deprecated form.
      query.addListener(onChange)
      stopFollowingSystem = () => query.removeListener(onChange)
    }
  }

  onScopeDispose(() => {
    stopFollowingSystem?.()
    stopFollowingSystem = null
  })

  return {
    theme,
    resolvedTheme,
    sidebarCollapsed,
    commandPaletteOpen,
    setTheme,
    initTheme,
    toggleSidebar: () => {
      sidebarCollapsed.value = !sidebarCollapsed.value
    },
    openCommandPalette: () => {
      commandPaletteOpen.value = true
    },
    closeCommandPalette: () => {
      commandPaletteOpen.value = false
    },
  }
})
