import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import OModal from '@/components/OModal.vue'
import OTooltip from '@/components/OTooltip.vue'
import ODropdownMenu from '@/components/ODropdownMenu.vue'
import ODropdownItem from '@/components/ODropdownItem.vue'
import OContextMenu from '@/components/OContextMenu.vue'
import { contextMenuPosition } from '@/components/contextMenu'

const mounted: VueWrapper[] = []
function track<T extends VueWrapper>(wrapper: T): T {
  mounted.push(wrapper)
  return wrapper
}

afterEach(() => {
  while (mounted.length) mounted.pop()!.unmount()
  document.body.innerHTML = ''
  document.body.removeAttribute('style')
})

function press(key: string) {
  document.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }))
}

describe('OModal', () => {
  it('stops the page from scrolling while open and restores it when closed', async () => {
    document.body.style.overflow = 'scroll'
    const wrapper = track(mount(OModal, { props: { open: false, title: 'Publish' } }))
    expect(document.body.style.overflow).toBe('scroll')
    await wrapper.setProps({ open: true })
    expect(document.body.style.overflow).toBe('hidden')
    await wrapper.setProps({ open: false })
    expect(document.body.style.overflow).toBe('scroll')
  })

  it('restores page scrolling when removed while open', async () => {
    const show = ref(true)
    const Host = defineComponent(() => () => (show.value ? h(OModal, { open: true, title: 'Publish' }) : null))
    track(mount(Host, { attachTo: document.body }))
    await nextTick()
    expect(document.body.style.overflow).toBe('hidden')
    show.value = false
    await nextTick()
    expect(document.body.style.overflow).toBe('')
  })

  it('keeps the page still until the last of two dialogs closes', async () => {
    const first = track(mount(OModal, { props: { open: true, title: 'One' } }))
    const second = track(mount(OModal, { props: { open: true, title: 'Two' } }))
    await second.setProps({ open: false })
    expect(document.body.style.overflow).toBe('hidden')
    await first.setProps({ open: false })
    expect(document.body.style.overflow).toBe('')
  })

  it('is a labelled dialog that closes on Escape and on its close button', async () => {
    const wrapper = track(mount(OModal, { props: { open: true, title: 'Publish', description: 'Members can join.' } }))
    await nextTick()
    const dialog = document.querySelector('[role="dialog"]')!
    expect(dialog.getAttribute('aria-modal')).toBe('true')
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')!)!.textContent).toBe('Publish')
    expect(document.getElementById(dialog.getAttribute('aria-describedby')!)!.textContent).toBe('Members can join.')

    press('Escape')
    ;(document.querySelector('button[aria-label="Close"]') as HTMLButtonElement).click()
    expect(wrapper.emitted('close')).toHaveLength(2)
  })

  it('ignores Escape while closed', async () => {
    const wrapper = track(mount(OModal, { props: { open: true } }))
    await wrapper.setProps({ open: false })
    press('Escape')
    expect(wrapper.emitted('close')).toBeUndefined()
  })

  it('closes on a click on the backdrop itself, only when allowed', async () => {
    const wrapper = track(mount(OModal, { props: { open: true, title: 'T' }, slots: { default: '<p class="inside">Body</p>' } }))
    await nextTick()
    const backdrop = document.querySelector('.o-modal-backdrop')!
    const clickOn = (target: Element) => {
      target.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
      target.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    }
    clickOn(document.querySelector('.inside')!)
    expect(wrapper.emitted('close')).toBeUndefined()
    clickOn(backdrop)
    expect(wrapper.emitted('close')).toHaveLength(1)

    await wrapper.setProps({ closeOnBackdrop: false })
    clickOn(backdrop)
    expect(wrapper.emitted('close')).toHaveLength(1)
  })
})

describe('OTooltip', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    vi.stubGlobal('innerWidth', 1000)
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  const trigger = { left: 100, top: 200, right: 140, bottom: 220, width: 40, height: 20 }
  const tip = { width: 60, height: 24 }

  async function showTooltip(placement: 'top' | 'right' | 'bottom' | 'left', rect = trigger) {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ ...rect, x: rect.left, y: rect.top, toJSON() {} } as DOMRect)
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(tip.width)
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(tip.height)
    const wrapper = track(
      mount(OTooltip, { props: { label: 'Search', placement }, slots: { default: '<button>Go</button>' }, attachTo: document.body }),
    )
    await wrapper.get('.o-tooltip-trigger').trigger('pointerenter')
    await vi.advanceTimersByTimeAsync(200)
    return wrapper
  }

  function tipStyle() {
    const el = document.querySelector<HTMLElement>('[role="tooltip"]')!
    return { left: parseFloat(el.style.left), top: parseFloat(el.style.top) }
  }

  it.each([
    ['top', { left: 90, top: 200 - 6 - 24 }],
    ['bottom', { left: 90, top: 220 + 6 }],
    ['right', { left: 140 + 6, top: 198 }],
    ['left', { left: 100 - 6 - 60, top: 198 }],
  ] as const)('sits 6px from its trigger on the %s', async (placement, expected) => {
    await showTooltip(placement)
    expect(tipStyle()).toEqual(expected)
  })

  it('stays inside the window near its edge', async () => {
    await showTooltip('top', { left: 0, top: 200, right: 20, bottom: 220, width: 20, height: 20 })
    expect(tipStyle().left).toBe(4)
  })

  it('appears only after the delay and hides when the pointer leaves', async () => {
    const wrapper = track(mount(OTooltip, { props: { label: 'Search' }, slots: { default: '<button>Go</button>' }, attachTo: document.body }))
    await wrapper.get('.o-tooltip-trigger').trigger('pointerenter')
    await vi.advanceTimersByTimeAsync(150)
    expect(document.querySelector('[role="tooltip"]')).toBeNull()
    await vi.advanceTimersByTimeAsync(50)
    expect(document.querySelector('[role="tooltip"]')!.textContent!.trim()).toBe('Search')
    expect(wrapper.get('button').attributes('aria-describedby')).toBe(document.querySelector('[role="tooltip"]')!.id)
    await wrapper.get('.o-tooltip-trigger').trigger('pointerleave')
    expect(document.querySelector('[role="tooltip"]')).toBeNull()
  })

  it('follows its trigger when the page scrolls', async () => {
    const rect = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect')
    await showTooltip('bottom')
    rect.mockReturnValue({ ...trigger, top: 100, bottom: 120, x: 100, y: 100, toJSON() {} } as DOMRect)
    document.body.dispatchEvent(new Event('scroll'))
    window.dispatchEvent(new Event('scroll'))
    await nextTick()
    expect(tipStyle().top).toBe(126)
  })
})

describe('ODropdownMenu', () => {
  function mountMenu() {
    return track(
      mount(ODropdownMenu, {
        attachTo: document.body,
        slots: {
          trigger: '<button class="trigger">Menu</button>',
          default: () => [h(ODropdownItem, null, () => 'Share'), h(ODropdownItem, { disabled: true }, () => 'Move')],
        },
      }),
    )
  }

  it('opens and closes from its trigger and tells assistive technology', async () => {
    const wrapper = mountMenu()
    const trigger = wrapper.get('.trigger')
    expect(trigger.attributes('aria-expanded')).toBe('false')
    await trigger.trigger('click')
    expect(wrapper.find('[role="menu"]').exists()).toBe(true)
    expect(trigger.attributes('aria-expanded')).toBe('true')
    await trigger.trigger('click')
    expect(wrapper.find('[role="menu"]').exists()).toBe(false)
  })

  it('closes on a click inside, a press outside and Escape', async () => {
    const wrapper = mountMenu()
    const open = async () => {
      await wrapper.get('.trigger').trigger('click')
      expect(wrapper.find('[role="menu"]').exists()).toBe(true)
    }
    await open()
    await wrapper.get('[role="menuitem"]').trigger('click')
    expect(wrapper.find('[role="menu"]').exists()).toBe(false)

    await open()
    document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    await nextTick()
    expect(wrapper.find('[role="menu"]').exists()).toBe(false)

    await open()
    press('Escape')
    await nextTick()
    expect(wrapper.find('[role="menu"]').exists()).toBe(false)
  })

  it('keeps the menu open when a disabled item is clicked', async () => {
    const wrapper = mountMenu()
    await wrapper.get('.trigger').trigger('click')
    wrapper.findAll('[role="menuitem"]')[1].element.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    await nextTick()
    expect(wrapper.find('[role="menu"]').exists()).toBe(true)
  })
})

describe('OContextMenu', () => {
  beforeEach(() => {
    vi.stubGlobal('innerWidth', 1200)
    vi.stubGlobal('innerHeight', 800)
  })

  it.each([
    [[500, 300], { left: 500, top: 300 }],
    [[1100, 300], { left: 890, top: 300 }],
    [[500, 700], { left: 500, top: 460 }],
    [[100, 100], { left: 100, top: 100 }],
    [[150, 700, 200, 300], { left: 4, top: 460 }],
    [[10, 100, 200, 300], { left: 4, top: 4 }],
  ] as const)('at %j opens at %j', ([x, y, width = 1200, height = 800], expected) => {
    expect(contextMenuPosition(x, y, width, height)).toEqual(expected)
  })

  it('a measured menu near the bottom edge ends at the pointer instead of the fixed room above it', () => {
    expect(contextMenuPosition(500, 700, 1200, 800, 180)).toEqual({ left: 500, top: 520 })
    expect(contextMenuPosition(500, 500, 1200, 800, 180)).toEqual({ left: 500, top: 500 }) // fits below
  })

  it('a menu anchored below a line that must open upward ends above the line, not over it', () => {
    expect(contextMenuPosition(500, 700, 1200, 800, 180, 676)).toEqual({ left: 500, top: 496 })
    expect(contextMenuPosition(500, 500, 1200, 800, 180, 476)).toEqual({ left: 500, top: 500 }) // fits below
  })

  const verse = { book: 'John', chapter: 3, verse: 16, text: 'For God so loved the world' }
  const menuEl = () => document.querySelector<HTMLElement>('.o-context-menu')

  it('shows the verse menu with its header, swatches and actions', async () => {
    const wrapper = track(mount(OContextMenu, { props: { x: 1100, y: 100, verse, currentHighlight: null } }))
    expect(menuEl()!.style.left).toBe('890px')
    expect(menuEl()!.querySelector('.o-context-menu__heading')!.textContent).toBe('John 3:16')
    expect(Array.from(menuEl()!.querySelectorAll('.o-context-menu__swatch')).map((s) => s.getAttribute('aria-label'))).toEqual([
      'Yellow',
      'Green',
      'Blue',
      'Pink',
      'Purple',
    ])
    const labels = () => Array.from(menuEl()!.querySelectorAll('.o-context-menu__item')).map((b) => b.textContent!.trim())
    expect(labels()).toEqual(['Make a note', 'Save verse'])
    await wrapper.setProps({ currentHighlight: 'green' })
    expect(labels()).toEqual(['Remove highlight', 'Make a note', 'Save verse'])

    ;(menuEl()!.querySelectorAll('.o-context-menu__swatch')[1] as HTMLElement).click()
    expect(wrapper.emitted('highlight')).toEqual([['green']])
    expect(wrapper.emitted('close')).toHaveLength(1)
  })

  it('emits the chosen item, then close; disabled items do nothing', async () => {
    const items = [
      { id: 'present', label: 'Present' },
      { id: 'share', label: 'Share', disabled: true },
      { id: 'delete', label: 'Delete', destructive: true, separatorBefore: true },
    ]
    const wrapper = track(mount(OContextMenu, { props: { x: 10, y: 10, items, title: 'Sunday sermon' } }))
    expect(menuEl()!.querySelector('.o-context-menu__heading')!.textContent).toBe('Sunday sermon')
    expect(menuEl()!.querySelectorAll('[role="separator"]')).toHaveLength(1)
    const buttons = menuEl()!.querySelectorAll<HTMLButtonElement>('.o-context-menu__item')
    expect(buttons[2].classList.contains('is-destructive')).toBe(true)
    buttons[1].dispatchEvent(new MouseEvent('click', { bubbles: true }))
    buttons[2].click()
    expect(wrapper.emitted()).toMatchObject({ select: [['delete']], close: [[]] })
  })

  it('shows nothing without a verse or items', () => {
    track(mount(OContextMenu, { props: { x: 10, y: 10 } }))
    expect(menuEl()).toBeNull()
  })

  it('ignores the press that opened it, then closes on an outside press or Escape', async () => {
    vi.useFakeTimers()
    const wrapper = track(mount(OContextMenu, { props: { x: 10, y: 10, verse } }))
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    expect(wrapper.emitted('close')).toBeUndefined()
    await vi.advanceTimersByTimeAsync(0)
    menuEl()!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    expect(wrapper.emitted('close')).toBeUndefined()
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    expect(wrapper.emitted('close')).toHaveLength(1)
    press('Escape')
    expect(wrapper.emitted('close')).toHaveLength(2)
    vi.useRealTimers()
  })
})
