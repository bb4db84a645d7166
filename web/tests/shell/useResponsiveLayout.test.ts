import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { useUiStore } from '@/core/stores/uiStore'
import { createResponsiveLayout } from '@/shell/useResponsiveLayout'
import { useMemoryStorage } from '../support/memoryStorage'

let use: ReturnType<typeof createResponsiveLayout>
const mounted: VueWrapper[] = []

beforeEach(() => {
  useMemoryStorage()
  setActivePinia(createPinia())
  use = createResponsiveLayout()
  vi.stubGlobal('innerWidth', 1400)
})
afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
})

/** A component that uses the layout, as the shell does. */
function user() {
  let layout!: ReturnType<typeof use>
  const wrapper = mount(defineComponent(() => {
    layout = use()
    return () => h('div')
  }))
  mounted.push(wrapper)
  return { layout, wrapper }
}

function resizeTo(width: number) {
  vi.stubGlobal('innerWidth', width)
  window.dispatchEvent(new Event('resize'))
}

describe('useResponsiveLayout', () => {
  it('reads the width on first use and on every resize', () => {
    vi.stubGlobal('innerWidth', 1200)
    const { layout } = user()
    expect([layout.isNarrow.value, layout.isCompact.value]).toEqual([false, true])
    resizeTo(1099)
    expect([layout.isNarrow.value, layout.isCompact.value]).toEqual([true, true])
    resizeTo(1280)
    expect([layout.isNarrow.value, layout.isCompact.value]).toEqual([false, false])
  })

  it('collapses the sidebar below 1100 px and expands it again when the window widens', () => {
    const ui = useUiStore()
    user()
    resizeTo(1000)
    expect(ui.sidebarCollapsed).toBe(true)
    resizeTo(1050)
    expect(ui.sidebarCollapsed).toBe(true)
    resizeTo(1300)
    expect(ui.sidebarCollapsed).toBe(false)
  })

  it('collapses at once when the first use finds the window narrow', () => {
    vi.stubGlobal('innerWidth', 900)
    const ui = useUiStore()
    user()
    expect(ui.sidebarCollapsed).toBe(true)
  })

  it('does not expand a sidebar that was collapsed in a wide window', () => {
    const ui = useUiStore()
    ui.toggleSidebar()
    user()
    resizeTo(1500)
    expect(ui.sidebarCollapsed).toBe(true)
  })

  it('leaves a sidebar set by hand alone from then on', () => {
    const ui = useUiStore()
    const { layout } = user()
    layout.rememberUserToggle()
    ui.toggleSidebar()
    ui.toggleSidebar()
    resizeTo(1000)
    expect(ui.sidebarCollapsed).toBe(false)
  })

  it('keeps folding after the shortcut toggle, which is not a toggle by hand', () => {
    const ui = useUiStore()
    user()
    resizeTo(1000)
    ui.toggleSidebar() // modifier + backslash: expanded while narrow
    resizeTo(1010)
    expect(ui.sidebarCollapsed).toBe(true)
  })

  it('installs one resize listener for all users and removes it with the last', async () => {
    const add = vi.spyOn(window, 'addEventListener')
    const remove = vi.spyOn(window, 'removeEventListener')
    const resizeCalls = (spy: typeof add) => spy.mock.calls.filter(([type]) => type === 'resize').length
    const first = user()
    const second = user()
    expect(resizeCalls(add)).toBe(1)
    first.wrapper.unmount()
    await nextTick()
    expect(resizeCalls(remove)).toBe(0)
    second.wrapper.unmount()
    expect(resizeCalls(remove)).toBe(1)
    mounted.length = 0
    user()
    expect(resizeCalls(add)).toBe(2)
  })
})
