import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import { shortcutFor, useGlobalShortcuts, type ShortcutHandlers } from '@/shell/shortcuts'

const key = (k: string, mods: { ctrl?: boolean; meta?: boolean } = {}) => ({ key: k, ctrlKey: !!mods.ctrl, metaKey: !!mods.meta })

function element(tag: string, type?: string): Element {
  const el = document.createElement(tag)
  if (type) el.setAttribute('type', type)
  return el
}

describe('shortcutFor', () => {
  it.each([
    ['Control+k', key('k', { ctrl: true }), null, { kind: 'open-palette' }],
    ['Command+K with caps lock', key('K', { meta: true }), null, { kind: 'open-palette' }],
    ['Command+backslash', key('\\', { meta: true }), null, { kind: 'toggle-sidebar' }],
    ['Escape', key('Escape'), null, { kind: 'close-palette' }],
    ['Control+1', key('1', { ctrl: true }), element('div'), { kind: 'navigate', routeName: 'dashboard' }],
    ['Command+2', key('2', { meta: true }), null, { kind: 'navigate', routeName: 'bible' }],
    ['Control+3', key('3', { ctrl: true }), element('button'), { kind: 'navigate', routeName: 'plans' }],
    ['Control+4', key('4', { ctrl: true }), null, { kind: 'navigate', routeName: 'notes' }],
    ['Control+5', key('5', { ctrl: true }), null, { kind: 'navigate', routeName: 'presenter' }],
    ['Control+6', key('6', { ctrl: true }), null, null],
    ['a plain 2', key('2'), null, null],
    ['a plain k', key('k'), null, null],
  ])('%s', (_, event, focused, expected) => {
    expect(shortcutFor(event, focused)).toEqual(expected)
  })

  it('ignores the number shortcuts in any input field or text area, but still opens the palette there', () => {
    for (const field of [element('input'), element('input', 'search'), element('input', 'checkbox'), element('textarea')]) {
      expect(shortcutFor(key('2', { ctrl: true }), field)).toBeNull()
      expect(shortcutFor(key('k', { ctrl: true }), field)).toEqual({ kind: 'open-palette' })
    }
  })
})

describe('useGlobalShortcuts', () => {
  let wrapper: ReturnType<typeof mount> | null = null
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
    document.body.innerHTML = ''
  })

  function install(): ShortcutHandlers {
    const handlers = { openPalette: vi.fn(), closePalette: vi.fn(), toggleSidebar: vi.fn(), navigate: vi.fn() }
    wrapper = mount(defineComponent(() => {
      useGlobalShortcuts(handlers)
      return () => h('input', { type: 'text' })
    }), { attachTo: document.body })
    return handlers
  }

  function press(k: string, mods: { ctrl?: boolean; meta?: boolean } = {}, target: EventTarget = window) {
    const event = new KeyboardEvent('keydown', { key: k, ctrlKey: !!mods.ctrl, metaKey: !!mods.meta, bubbles: true, cancelable: true })
    target.dispatchEvent(event)
    return event
  }

  it('acts on the window and suppresses the default of every shortcut that acts, except Escape', () => {
    const handlers = install()
    expect(press('k', { meta: true }).defaultPrevented).toBe(true)
    expect(handlers.openPalette).toHaveBeenCalledTimes(1)
    expect(press('\\', { ctrl: true }).defaultPrevented).toBe(true)
    expect(handlers.toggleSidebar).toHaveBeenCalledTimes(1)
    expect(press('3', { ctrl: true }).defaultPrevented).toBe(true)
    expect(handlers.navigate).toHaveBeenCalledWith('plans')
    expect(press('Escape').defaultPrevented).toBe(false)
    expect(handlers.closePalette).toHaveBeenCalledTimes(1)
    expect(press('x', { ctrl: true }).defaultPrevented).toBe(false)
  })

  it('leaves modifier + 2 alone while typing in a text field, where modifier + k still works', () => {
    const handlers = install()
    const field = document.querySelector('input')!
    field.focus()
    const event = press('2', { ctrl: true }, field)
    expect(handlers.navigate).not.toHaveBeenCalled()
    expect(event.defaultPrevented).toBe(false)
    press('k', { ctrl: true }, field)
    expect(handlers.openPalette).toHaveBeenCalledTimes(1)
  })

  it('stops listening when the shell goes', () => {
    const handlers = install()
    wrapper!.unmount()
    wrapper = null
    press('k', { ctrl: true })
    expect(handlers.openPalette).not.toHaveBeenCalled()
  })
})
