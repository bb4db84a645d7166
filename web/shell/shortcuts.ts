// The shell's keyboard shortcuts. The modifier is Command or Control, either
// one on every platform.
import { onBeforeUnmount, onMounted } from 'vue'

export type ShortcutAction =
  | { kind: 'open-palette' }
  | { kind: 'toggle-sidebar' }
  | { kind: 'close-palette' }
  | { kind: 'navigate'; routeName: string }

export const NUMBER_ROUTES: Record<string, string> = {
  '1': 'dashboard',
  '2': 'bible',
  '3': 'plans',
  '4': 'notes',
  '5': 'presenter',
}

/** Typing in a field must not jump between screens. */
export function isTextEntry(element: Element | null): boolean {
  if (!element) return false
  const tag = element.tagName
  return tag === 'INPUT' || tag === 'TEXTAREA'
}

type KeyFacts = Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey'>

/** What a key press means to the shell, or null when it means nothing. */
export function shortcutFor(event: KeyFacts, focused: Element | null): ShortcutAction | null {
  if (event.key === 'Escape') return { kind: 'close-palette' }
  if (!event.metaKey && !event.ctrlKey) return null
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key
  if (key === 'k') return { kind: 'open-palette' }
  if (key === '\\') return { kind: 'toggle-sidebar' }
  const routeName = NUMBER_ROUTES[key]
  if (routeName && !isTextEntry(focused)) return { kind: 'navigate', routeName }
  return null
}

export interface ShortcutHandlers {
  openPalette: () => void
  closePalette: () => void
  toggleSidebar: () => void
  navigate: (routeName: string) => void
}

/** Listens on the window while the calling component is mounted. */
export function useGlobalShortcuts(handlers: ShortcutHandlers): void {
  function onKeydown(event: KeyboardEvent): void {
    const action = shortcutFor(event, document.activeElement)
    if (!action) return
    // Escape keeps its default action for whatever else listens to it.
    if (action.kind !== 'close-palette') event.preventDefault()
    switch (action.kind) {
      case 'open-palette':
        handlers.openPalette()
        break
      case 'close-palette':
        handlers.closePalette()
        break
      case 'toggle-sidebar':
        handlers.toggleSidebar()
        break
      case 'navigate':
        handlers.navigate(action.routeName)
        break
    }
  }
  onMounted(() => window.addEventListener('keydown', onKeydown))
  onBeforeUnmount(() => window.removeEventListener('keydown', onKeydown))
}
