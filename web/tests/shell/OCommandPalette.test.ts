import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import OCommandPalette from '@/shell/OCommandPalette.vue'
import { PALETTE_ENTRIES } from '@/shell/navigation'
import { shellRouter } from '../support/shellRouter'

let wrapper: VueWrapper | null = null
let router: ReturnType<typeof shellRouter>

beforeEach(async () => {
  router = shellRouter()
  await router.push('/')
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

async function openPalette(props: Record<string, unknown> = {}) {
  wrapper = mount(OCommandPalette, { props: { open: false, ...props }, global: { plugins: [router] }, attachTo: document.body })
  await wrapper.setProps({ open: true })
  await nextTick()
  return wrapper
}

const field = () => document.querySelector<HTMLInputElement>('.o-palette__input')!
const labels = () => Array.from(document.querySelectorAll('[role="option"]')).map((o) => o.textContent!.trim())
const selected = () => document.querySelector('[role="option"][aria-selected="true"]')?.textContent?.trim() ?? null

async function type(text: string) {
  field().value = text
  field().dispatchEvent(new Event('input'))
  await nextTick()
}

function press(key: string) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })
  document.dispatchEvent(event)
  return event
}

describe('OCommandPalette', () => {
  it('opens empty with every entry, the first selected and the field focused', async () => {
    await openPalette()
    expect(labels()).toEqual(PALETTE_ENTRIES.map((e) => e.label))
    expect(selected()).toBe('Go to Dashboard')
    expect(document.activeElement).toBe(field())
  })

  it('narrows "pl" to Reading Plans, where the arrows stop', async () => {
    await openPalette()
    await type('  PL ')
    expect(labels()).toEqual(['Reading Plans'])
    expect(press('ArrowDown').defaultPrevented).toBe(true)
    await nextTick()
    expect(selected()).toBe('Reading Plans')
    press('ArrowUp')
    await nextTick()
    expect(selected()).toBe('Reading Plans')
  })

  it('moves one step at a time, stopping at both ends, and back to the first on a new query', async () => {
    await openPalette()
    press('ArrowUp')
    await nextTick()
    expect(selected()).toBe('Go to Dashboard')
    for (let i = 0; i < 10; i++) press('ArrowDown')
    await nextTick()
    expect(selected()).toBe('Settings')
    await type('o')
    expect(selected()).toBe('Go to Dashboard')
  })

  it('runs the selected entry with Enter: navigates, calls its action, closes', async () => {
    const action = vi.fn()
    const entries = [...PALETTE_ENTRIES, { id: 'theme', label: 'Toggle theme', icon: PALETTE_ENTRIES[0].icon, action }]
    await openPalette({ entries })
    press('ArrowDown')
    await nextTick()
    expect(press('Enter').defaultPrevented).toBe(true)
    await flushPromises()
    expect(router.currentRoute.value.name).toBe('bible')
    expect(wrapper!.emitted('close')).toHaveLength(1)
    await type('theme')
    press('Enter')
    expect(action).toHaveBeenCalledTimes(1)
  })

  it('says "No results" when nothing matches; arrows select nothing and Enter does nothing', async () => {
    await openPalette()
    await type('zzz')
    expect(document.querySelector('.o-palette__empty')!.textContent).toBe('No results')
    expect(labels()).toEqual([])
    press('ArrowDown')
    press('Enter')
    await flushPromises()
    expect(router.currentRoute.value.name).toBe('dashboard')
    expect(wrapper!.emitted('close')).toBeUndefined()
  })

  it('selects on mouse move and runs on click', async () => {
    await openPalette()
    const options = document.querySelectorAll<HTMLElement>('[role="option"]')
    options[6].dispatchEvent(new MouseEvent('mousemove', { bubbles: true }))
    await nextTick()
    expect(selected()).toBe('Inbox')
    options[6].click()
    await flushPromises()
    expect(router.currentRoute.value.name).toBe('inbox')
  })

  it('closes on Escape and on a click on the backdrop, not on one inside the dialog or dragged out of it', async () => {
    await openPalette()
    const dialog = document.querySelector<HTMLElement>('.o-palette')!
    const backdrop = document.querySelector<HTMLElement>('.o-palette-backdrop')!
    const pressAndRelease = (from: HTMLElement, to: HTMLElement) => {
      from.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
      to.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    }
    pressAndRelease(dialog, dialog)
    pressAndRelease(field(), backdrop) // a selection of the query dragged out
    expect(wrapper!.emitted('close')).toBeUndefined()
    pressAndRelease(backdrop, backdrop)
    expect(wrapper!.emitted('close')).toHaveLength(1)
    press('Escape')
    expect(wrapper!.emitted('close')).toHaveLength(2)
  })

  it('starts afresh each time it opens, and stops listening while closed', async () => {
    await openPalette()
    await type('pres')
    await wrapper!.setProps({ open: false })
    press('Escape')
    expect(wrapper!.emitted('close')).toBeUndefined()
    await wrapper!.setProps({ open: true })
    await nextTick()
    expect(field().value).toBe('')
    expect(selected()).toBe('Go to Dashboard')
  })
})

describe('OCommandPalette over a dialog', () => {
  it('takes Escape for itself while it is the topmost', async () => {
    const { default: OModal } = await import('@/components/OModal.vue')
    const modal = mount(OModal, { props: { open: true, title: 'Documentation' }, attachTo: document.body })
    await nextTick()
    await openPalette()
    press('Escape')
    expect(wrapper!.emitted('close')).toHaveLength(1)
    expect(modal.emitted('close')).toBeUndefined()
    await wrapper!.setProps({ open: false })
    press('Escape')
    expect(modal.emitted('close')).toHaveLength(1)
    modal.unmount()
  })
})
