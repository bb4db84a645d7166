// The window-width state the shell and the screens share, and the automatic
// collapse of the sidebar on narrow windows. One resize listener serves every
// user; it goes away with the last one.
import { getCurrentScope, onScopeDispose, readonly, ref, type Ref } from 'vue'
import { useUiStore } from '../core/stores/uiStore'

export const NARROW_BELOW_PX = 1100
export const COMPACT_BELOW_PX = 1280

export interface ResponsiveLayout {
  /** The window is narrower than 1100 px. */
  isNarrow: Readonly<Ref<boolean>>
  /** The window is narrower than 1280 px. */
  isCompact: Readonly<Ref<boolean>>
  /** Records that the user collapsed or expanded the sidebar by hand: from then on it is left alone. */
  rememberUserToggle: () => void
}

export function createResponsiveLayout(): () => ResponsiveLayout {
  const isNarrow = ref(false)
  const isCompact = ref(false)
  // Once the user has set the sidebar by hand, for the rest of the page's life.
  let toggledByHand = false
  let users = 0
  let ui: ReturnType<typeof useUiStore> | null = null

  function recompute(): void {
    const width = window.innerWidth
    const wasNarrow = isNarrow.value
    isNarrow.value = width < NARROW_BELOW_PX
    isCompact.value = width < COMPACT_BELOW_PX
    if (toggledByHand || !ui) return
    if (isNarrow.value && !ui.sidebarCollapsed) ui.toggleSidebar()
    else if (!isNarrow.value && ui.sidebarCollapsed && wasNarrow) ui.toggleSidebar()
  }

  const layout: ResponsiveLayout = {
    isNarrow: readonly(isNarrow),
    isCompact: readonly(isCompact),
    rememberUserToggle: () => {
      toggledByHand = true
    },
  }

  /** Call from a component's setup (or another effect scope); the use ends with it. */
  return function use(): ResponsiveLayout {
    users++
    if (users === 1) {
      ui = useUiStore()
      window.addEventListener('resize', recompute)
      recompute()
    }
    if (getCurrentScope()) {
      onScopeDispose(() => {
        users--
        if (users > 0) return
        window.removeEventListener('resize', recompute)
        ui = null
      })
    }
    return layout
  }
}

/** The page's shared responsive layout. */
export const useResponsiveLayout = createResponsiveLayout()
