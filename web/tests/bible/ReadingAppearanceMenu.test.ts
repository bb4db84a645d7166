import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { mount, type VueWrapper } from '@vue/test-utils'
import ReadingAppearanceMenu from '@/bible/reader/ReadingAppearanceMenu.vue'
import { useBiblePreferencesStore } from '@/bible/biblePreferencesStore'
import { useMemoryStorage } from '../support/memoryStorage'

let wrapper: VueWrapper | null = null

beforeEach(() => {
  useMemoryStorage()
  setActivePinia(createPinia())
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

const panel = () => document.querySelector('[role="dialog"][aria-label="Reading appearance"]')

async function openMenu() {
  wrapper ??= mount(ReadingAppearanceMenu, { attachTo: document.body })
  await wrapper.get('button[aria-label="Reading appearance"]').trigger('click')
  expect(panel()).not.toBeNull()
}

describe('ReadingAppearanceMenu', () => {
  it('stays open while choices are tried, and closes on a press outside or Escape', async () => {
    await openMenu()
    const large = Array.from(panel()!.querySelectorAll('button')).find((b) => b.textContent!.trim() === 'Large')!
    large.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    large.click()
    await nextTick()
    expect(useBiblePreferencesStore().readerFontScale).toBe('l')
    expect(panel()).not.toBeNull()

    document.body.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
    await nextTick()
    expect(panel()).toBeNull()

    await openMenu()
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    await nextTick()
    expect(panel()).toBeNull()
  })
})
