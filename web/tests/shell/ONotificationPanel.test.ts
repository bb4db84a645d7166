import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import ONotificationPanel from '@/shell/ONotificationPanel.vue'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

const ANCHOR = { top: 10, right: 178, bottom: 38, left: 150, width: 28, height: 28 }

async function openPanel(anchor: typeof ANCHOR | null = ANCHOR) {
  vi.stubGlobal('innerWidth', 1280)
  vi.stubGlobal('innerHeight', 800)
  wrapper = mount(ONotificationPanel, { props: { open: true, anchor }, attachTo: document.body })
  await nextTick()
  return document.querySelector<HTMLElement>('[role="dialog"][aria-label="Notifications"]')!
}

function pressAt(target: EventTarget, x: number, y: number) {
  target.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, clientX: x, clientY: y }))
}

describe('ONotificationPanel', () => {
  it('shows the empty state, placed by its anchor', async () => {
    const panel = await openPanel()
    expect(panel.querySelector('h2')!.textContent).toBe('Notifications')
    expect(panel.textContent).toContain("You're all clear")
    expect(panel.textContent).toContain('Mentions, prayer requests, and church updates will appear here.')
    expect([panel.style.left, panel.style.top]).toEqual(['186px', '12px'])
  })

  it('closes on Escape, on its close button and on a press outside it, not on a press inside', async () => {
    const panel = await openPanel()
    pressAt(panel.querySelector('p')!, 200, 100)
    expect(wrapper!.emitted('close')).toBeUndefined()
    pressAt(document.body, 900, 500)
    expect(wrapper!.emitted('close')).toHaveLength(1)
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(wrapper!.emitted('close')).toHaveLength(2)
    panel.querySelector<HTMLButtonElement>('button[aria-label="Close notifications"]')!.click()
    expect(wrapper!.emitted('close')).toHaveLength(3)
  })

  it('leaves a press on its own button to that button, which toggles it', async () => {
    await openPanel()
    pressAt(document.body, 160, 20)
    expect(wrapper!.emitted('close')).toBeUndefined()
  })

  it('stops listening once closed', async () => {
    await openPanel()
    await wrapper!.setProps({ open: false })
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    expect(wrapper!.emitted('close')).toBeUndefined()
  })
})
