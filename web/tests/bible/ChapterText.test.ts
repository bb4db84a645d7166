// The chapter text as a keyboard and touch user reaches its verses: one tab
// stop with arrows between verses, the verse menu on a key and on a long
// press, and the note mark read out with the verse.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import ChapterText from '@/bible/reader/ChapterText.vue'
import type { BibleChapter } from '@/bible/bibleService'

const chapter = (translation: string, numbers: number[]): BibleChapter => ({
  book: 'ACT',
  chapter: 8,
  verses: numbers.map((verse) => ({ book: 'Acts', chapter: 8, verse, text: `${translation} ${verse}`, translation })),
})

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
})

function render(props: Partial<InstanceType<typeof ChapterText>['$props']> = {}) {
  wrapper = mount(ChapterText, {
    attachTo: document.body,
    props: { chapter: chapter('KJV', [36, 37, 38]), selectedVerse: null, highlights: {}, noted: new Set([37]), textStyle: {}, paper: 'white', ...props },
  })
  return wrapper
}
const verse = (n: number, side = 'left') => document.querySelector<HTMLElement>(`[data-verse="${n}"][data-side="${side}"]`)!
const key = (el: HTMLElement, init: KeyboardEventInit) => el.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init }))
const menus = () => (wrapper!.emitted('menu') ?? []).map(([v]) => `${(v as { translation: string }).translation} ${(v as { verse: number }).verse}`)

describe('verses from the keyboard', () => {
  it('has one tab stop that the arrows move, and marks the verse with a note in its name', () => {
    render()
    const stops = () => [36, 37, 38].filter((n) => verse(n).tabIndex === 0)
    expect(stops()).toEqual([36])
    verse(36).focus()
    key(verse(36), { key: 'ArrowUp' }) // nothing above the first verse
    expect(document.activeElement).toBe(verse(36))
    key(verse(36), { key: 'ArrowDown' })
    expect(document.activeElement).toBe(verse(37))
    expect(stops()).toEqual([37])
    expect(verse(37).getAttribute('aria-label')).toBe('Verse 37, has a note')
    expect(verse(38).getAttribute('aria-label')).toBe('Verse 38')
  })

  it.each([
    ['M', { key: 'm' }],
    ['the menu key', { key: 'ContextMenu' }],
    ['Shift+F10', { key: 'F10', shiftKey: true }],
  ])('opens the verse menu on %s and selects on Enter', (_name, init) => {
    render()
    key(verse(38), init)
    expect(menus()).toEqual(['KJV 38'])
    key(verse(38), { key: 'F10' }) // F10 alone is not the menu key
    expect(menus()).toEqual(['KJV 38'])
    key(verse(38), { key: 'Enter' })
    expect(wrapper!.emitted('select')).toEqual([[38]])
  })

  it('opens the menu of the verse in the translation it stands in, side by side', () => {
    render({ parallel: chapter('WEB', [36, 38]), labels: ['KJV', 'WEB'] })
    key(verse(38, 'right'), { key: 'm' })
    key(verse(37), { key: 'm' })
    expect(menus()).toEqual(['WEB 38', 'KJV 37'])
    // WEB has no verse 37: that cell says so and offers no menu.
    expect(document.querySelectorAll('[data-verse="37"]')).toHaveLength(1)
    expect(document.querySelector('.chapter-text__missing')?.textContent).toBe('37Not in WEB')
  })

  it('crosses to the other translation with left and right, side by side', () => {
    render({ parallel: chapter('WEB', [36, 38]), labels: ['KJV', 'WEB'] })
    verse(36).focus()
    key(verse(36), { key: 'ArrowRight' })
    expect(document.activeElement).toBe(verse(36, 'right'))
    expect(verse(36, 'right').tabIndex).toBe(0)
    expect(verse(36).tabIndex).toBe(-1)
    key(verse(36, 'right'), { key: 'ArrowDown' }) // WEB has no 37: down goes to its 38
    expect(document.activeElement).toBe(verse(38, 'right'))
    // Nothing further right: the key is taken, so the reader's chapter does not turn.
    expect(key(verse(38, 'right'), { key: 'ArrowRight' })).toBe(false)
    expect(document.activeElement).toBe(verse(38, 'right'))
    key(verse(38, 'right'), { key: 'm' })
    expect(menus()).toEqual(['WEB 38'])
    key(verse(38, 'right'), { key: 'ArrowLeft' })
    expect(document.activeElement).toBe(verse(38))
  })
})

describe('long press', () => {
  const press = (el: HTMLElement, type: string, init: PointerEventInit = {}) =>
    el.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerType: 'touch', clientX: 40, clientY: 60, ...init }))

  it('opens the menu after a still press, and the click that ends it does not select', () => {
    vi.useFakeTimers()
    render()
    press(verse(37), 'pointerdown')
    vi.advanceTimersByTime(500)
    expect(menus()).toEqual([])
    vi.advanceTimersByTime(100)
    expect(wrapper!.emitted('menu')).toEqual([[expect.objectContaining({ verse: 37 }), 40, 60]])
    press(verse(37), 'pointerup')
    verse(37).click()
    expect(wrapper!.emitted('select')).toBeUndefined()
    verse(37).click() // the next tap selects again
    expect(wrapper!.emitted('select')).toEqual([[37]])
  })

  it.each([
    ['the finger moves away', (el: HTMLElement) => press(el, 'pointermove', { clientX: 40, clientY: 80 })],
    ['the finger lifts early', (el: HTMLElement) => press(el, 'pointerup')],
    ['the press is cancelled', (el: HTMLElement) => press(el, 'pointercancel')],
  ])('opens nothing when %s', (_name, interrupt) => {
    vi.useFakeTimers()
    render()
    press(verse(36), 'pointerdown')
    vi.advanceTimersByTime(300)
    interrupt(verse(36))
    vi.advanceTimersByTime(1000)
    expect(menus()).toEqual([])
  })

  it('leaves a held mouse button to the right click', () => {
    vi.useFakeTimers()
    render()
    press(verse(36), 'pointerdown', { pointerType: 'mouse' })
    vi.advanceTimersByTime(1000)
    expect(menus()).toEqual([])
  })
})
