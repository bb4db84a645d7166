import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import type { User } from '@/core/session/account'
import { apiClient } from '@/core/http/apiClient'
import { useAuthStore } from '@/core/stores/authStore'
import { usePlansStore } from '@/core/stores/plansStore'
import type { ReadingPlan } from '@/core/http/serverRecords'
import { useUiStore } from '@/core/stores/uiStore'
import { fakeTransport } from '../support/fakeTransport'
import { useMemoryStorage } from '../support/memoryStorage'
import { ALICE, BOB } from '../support/users'

const layout = vi.hoisted(() => ({ rememberUserToggle: vi.fn() }))
vi.mock('@/core/platform', () => ({ isNativeShell: false, isMacPlatform: false, isWindowsPlatform: false, modifierKeyLabel: 'Ctrl' }))
vi.mock('@/shell/useResponsiveLayout', async (importOriginal) => {
  const actual = await importOriginal<typeof import('@/shell/useResponsiveLayout')>()
  const use = actual.createResponsiveLayout()
  return {
    ...actual,
    useResponsiveLayout: () => {
      const real = use()
      return { ...real, rememberUserToggle: () => { layout.rememberUserToggle(); real.rememberUserToggle() } }
    },
  }
})

const { default: OAppShell } = await import('@/shell/OAppShell.vue')
const { useOToast } = await import('@/shell/useOToast')

let wrapper: VueWrapper | null = null

beforeEach(() => {
  useMemoryStorage()
  vi.stubGlobal('innerWidth', 1400)
  layout.rememberUserToggle.mockReset()
  apiClient.defaults.adapter = fakeTransport(() => ({ status: 204 })).adapter
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

function plan(id: string, status: ReadingPlan['status']): ReadingPlan {
  return { id, title: id, description: null, status, isPublic: false, createdBy: 'x', createdAt: '2024-06-01T00:00:00Z', days: [], participants: [] }
}

async function openShell(user: User | null, { plans = [] as ReadingPlan[], at = '/' } = {}) {
  const pinia = createPinia()
  setActivePinia(pinia)
  const screen = (name: string) => ({ name, render: () => null })
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      {
        path: '/',
        component: OAppShell,
        children: [
          { path: '', name: 'dashboard', component: screen('dashboard') },
          ...['calendar', 'bible', 'plans', 'notes', 'presenter', 'community', 'inbox', 'settings'].map((name) => ({ path: name, name, component: screen(name) })),
          { path: 'plans/:id', name: 'plan-detail', component: screen('plan-detail') },
        ],
      },
      { path: '/admin', name: 'admin', component: screen('admin') },
      { path: '/login', name: 'login', component: screen('login') },
    ],
  })
  await router.push(at)
  wrapper = mount({ template: '<RouterView />' }, { global: { plugins: [pinia, router] }, attachTo: document.body })
  // The stores are made inside the shell, where they can reach the router, as in the app.
  useAuthStore().user = user
  usePlansStore().plans = plans
  await flushPromises()
  return { router, ui: useUiStore() }
}

const sidebar = () => document.querySelector<HTMLElement>('.o-sidebar')!
const link = (name: string) => Array.from(sidebar().querySelectorAll<HTMLAnchorElement>('a')).find((a) => (a.getAttribute('aria-label') ?? a.textContent!.trim()).startsWith(name))
const button = (label: string) => sidebar().querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)

describe('OAppShell and OSidebar', () => {
  it('shows the Admin group to administrators only', async () => {
    await openShell(ALICE)
    expect(sidebar().textContent).toContain('Admin Panel')
    wrapper!.unmount()
    wrapper = null
    await openShell(BOB)
    const headings = Array.from(sidebar().querySelectorAll('.o-sidebar__heading')).map((h) => h.textContent)
    expect(headings).toEqual(['Study', 'Scripture', 'Sunday'])
    expect(link('Admin Panel')).toBeUndefined()
  })

  it('counts active plans on the Plans item, and shows no badge without any', async () => {
    await openShell(BOB, { plans: [plan('a', 'Active'), plan('b', 'Draft'), plan('c', 'Active')] })
    expect(link('Plans')!.querySelector('.o-sidebar__badge')!.textContent).toBe('2')
    usePlansStore().plans = [plan('b', 'Draft')]
    await nextTick()
    expect(link('Plans')!.querySelector('.o-sidebar__badge')).toBeNull()
  })

  it('marks the current page and navigates by name', async () => {
    const { router } = await openShell(BOB, { at: '/bible' })
    expect(link('Bible')!.getAttribute('aria-current')).toBe('page')
    expect(link('Dashboard')!.getAttribute('aria-current')).toBeNull()
    link('Community')!.click()
    await flushPromises()
    expect(router.currentRoute.value.name).toBe('community')
    expect(link('Community')!.getAttribute('aria-current')).toBe('page')
  })

  it('collapses and expands by hand, recording the hand toggle first; collapsed it shows icons with labels', async () => {
    const { ui } = await openShell(BOB)
    button('Collapse sidebar')!.click()
    await nextTick()
    expect(layout.rememberUserToggle).toHaveBeenCalledTimes(1)
    expect(ui.sidebarCollapsed).toBe(true)
    expect(sidebar().classList).toContain('is-collapsed')
    expect(sidebar().querySelector('.o-sidebar__heading')).toBeNull()
    expect(button('Search (Ctrl+K)')).not.toBeNull()
    expect(link('Calendar')!.textContent!.trim()).toBe('')
    expect(sidebar().querySelector('.o-sidebar__name')).toBeNull()
    button('Search (Ctrl+K)')!.click()
    expect(ui.commandPaletteOpen).toBe(true)
    button('Expand sidebar')!.click()
    await nextTick()
    expect(layout.rememberUserToggle).toHaveBeenCalledTimes(2)
    expect(ui.sidebarCollapsed).toBe(false)
  })

  it('signs out from the account menu', async () => {
    const { router } = await openShell(BOB)
    expect(sidebar().querySelector('[data-testid="signed-in-name"]')!.textContent).toBe('Bob Lindqvist')
    sidebar().querySelector<HTMLButtonElement>('.o-sidebar__chip')!.click()
    await nextTick()
    const items = Array.from(sidebar().querySelectorAll<HTMLElement>('[role="menuitem"]'))
    expect(items.map((i) => i.textContent!.trim())).toEqual(['Profile', 'Settings', 'Sign out'])
    expect(items.slice(0, 2).map((i) => i.getAttribute('href'))).toEqual(['/settings', '/settings'])
    items[2].click()
    await flushPromises()
    expect(useAuthStore().user).toBeNull()
    expect(router.currentRoute.value.name).toBe('login')
  })

  it('keeps the update button\'s place out of the browser', async () => {
    await openShell(BOB)
    expect(sidebar().querySelector('.o-sidebar__update')).toBeNull()
  })

  it('opens the palette with the shortcut and draws the page\'s toasts', async () => {
    const { ui, router } = await openShell(BOB)
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true }))
    await nextTick()
    expect(ui.commandPaletteOpen).toBe(true)
    expect(document.querySelector('[aria-label="Command palette"]')).not.toBeNull()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await nextTick()
    expect(ui.commandPaletteOpen).toBe(false)
    window.dispatchEvent(new KeyboardEvent('keydown', { key: '4', metaKey: true }))
    await flushPromises()
    expect(router.currentRoute.value.name).toBe('notes')

    const toast = useOToast()
    const id = toast.error('Could not save', 'Try again.')
    await nextTick()
    const host = document.querySelector('.o-toast-host')!
    expect(host.getAttribute('role')).toBe('status')
    expect(host.textContent).toContain('Could not save')
    host.querySelector<HTMLButtonElement>('button[aria-label="Dismiss"]')!.click()
    await nextTick()
    expect(toast.toasts.value.some((t) => t.id === id)).toBe(false)
  })
})
