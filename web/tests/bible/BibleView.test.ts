import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { BibleChapter } from '@/bible/bibleService'
import { useMemoryStorage, type MemoryStorage } from '../support/memoryStorage'

const fake = vi.hoisted(() => ({
  getBooks: vi.fn(),
  getChapter: vi.fn(),
  getVerse: vi.fn(),
  search: vi.fn(),
  searchWholeBible: vi.fn(),
}))

vi.mock('@/core/platform', () => ({ isNativeShell: false }))
vi.mock('@/bible/bibleService', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/bible/bibleService')>()),
  bibleService: {
    getBooks: (...args: unknown[]) => fake.getBooks(...args),
    getChapter: (...args: unknown[]) => fake.getChapter(...args),
    getVerse: (...args: unknown[]) => fake.getVerse(...args),
    search: (...args: unknown[]) => fake.search(...args),
    searchWholeBible: (...args: unknown[]) => fake.searchWholeBible(...args),
  },
}))

const { default: BibleView } = await import('@/bible/BibleView.vue')
const { BIBLE_BOOKS } = await import('@/bible/bibleService')
const { useBibleStore } = await import('@/bible/bibleStore')

const NAMES = Object.fromEntries(BIBLE_BOOKS.map((b) => [b.shortName, b.longName]))

/** A made-up chapter of three verses for any book. */
function chapterOf(book: string, chapter: number): BibleChapter {
  const name = NAMES[book.toUpperCase()] ?? book
  return {
    book,
    chapter,
    verses: [1, 2, 3].map((verse) => ({ book: name, chapter, verse, text: `${name} ${chapter}:${verse} text` })),
  }
}

let storage: MemoryStorage
let wrapper: VueWrapper | null = null

beforeEach(() => {
  storage = useMemoryStorage()
  setActivePinia(createPinia())
  vi.stubGlobal('innerWidth', 1400)
  vi.stubGlobal('innerHeight', 900)
  for (const fn of Object.values(fake)) fn.mockReset()
  fake.getBooks.mockResolvedValue(BIBLE_BOOKS.map((b) => ({ ...b })))
  fake.getChapter.mockImplementation(async (book: string, chapter: number) => chapterOf(book, chapter))
  // Neither the host nor the server answers word searches unless a test says so.
  fake.searchWholeBible.mockResolvedValue(null)
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.useRealTimers()
})

async function openReader() {
  wrapper = mount(BibleView, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

const chapterText = () => document.querySelector('.chapter-text__body')?.textContent?.trim() ?? null
const button = (label: string) => document.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`)!

function bookButton(name: string) {
  return Array.from(document.querySelectorAll<HTMLButtonElement>('.book-rail__book')).find(
    (b) => b.querySelector('.book-rail__name')?.textContent === name,
  )!
}

function rightClickVerse(verse: number, x = 300, y = 300) {
  const el = document.querySelector(`[data-verse="${verse}"]`)!
  el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: x, clientY: y }))
}

describe('BibleView', () => {
  it('opens Genesis 1 first, with its verses as one paragraph and the book in the titles', async () => {
    await openReader()
    expect(fake.getChapter).toHaveBeenCalledWith('GEN', 1, 'KJV', expect.any(AbortSignal))
    expect(chapterText()).toBe('1Genesis 1:1 text 2Genesis 1:2 text 3Genesis 1:3 text')
    expect(document.querySelector('.o-topbar__subtitle')!.textContent).toBe('Genesis')
    expect(document.querySelector('.chapter-bar__label')!.textContent).toBe('Genesis 1')
    expect(document.querySelector('.book-rail__heading')!.textContent).toBe('Books · 66')
  })

  it('keeps the open chapter when the screen comes back', async () => {
    await openReader()
    bookButton('Ruth').click()
    await flushPromises()
    wrapper!.unmount()
    fake.getChapter.mockClear()
    await openReader()
    expect(fake.getChapter).not.toHaveBeenCalled()
    expect(document.querySelector('.chapter-bar__label')!.textContent).toBe('Ruth 1')
  })

  it('three quick book clicks show only the last chapter and no error', async () => {
    await openReader()
    const answers = new Map<string, () => void>()
    fake.getChapter.mockImplementation(
      (book: string, chapter: number, _t: string, signal: AbortSignal) =>
        new Promise((resolve, reject) => {
          answers.set(book, () => resolve(chapterOf(book, chapter)))
          signal.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError')))
        }),
    )
    bookButton('Exodus').click()
    bookButton('Leviticus').click()
    bookButton('Numbers').click()
    await flushPromises()
    expect(document.querySelector('.bible-view__chapter')!.getAttribute('aria-busy')).toBe('true')
    answers.get('NUM')!()
    answers.get('EXO')!() // a late answer of a cancelled load changes nothing
    await flushPromises()
    expect(chapterText()).toContain('Numbers 1:1 text')
    expect(document.querySelector('.bible-view__error')).toBeNull()
    expect(document.querySelector('[aria-current="true"]')!.textContent).toContain('Numbers')
  })

  it('steps chapters within the book and disables the ends', async () => {
    await openReader()
    expect(button('Previous chapter').disabled).toBe(true)
    button('Next chapter').click()
    await flushPromises()
    expect(document.querySelector('.chapter-bar__label')!.textContent).toBe('Genesis 2')
    expect(button('Previous chapter').disabled).toBe(false)

    await useBibleStore().loadChapter('REV', 22)
    await flushPromises()
    expect(button('Next chapter').disabled).toBe(true)
  })

  it('shows a chapter failure with Retry, which loads it again', async () => {
    await openReader()
    fake.getChapter.mockRejectedValueOnce(new TypeError('Failed to fetch'))
    button('Next chapter').click()
    await flushPromises()
    expect(document.querySelector('.bible-view__error')!.textContent).toBe(
      "Can't reach the Bible text right now. Check your internet connection, then try again.",
    )
    expect(chapterText()).toBeNull()
    Array.from(document.querySelectorAll('button')).find((b) => b.textContent?.trim() === 'Retry')!.click()
    await flushPromises()
    expect(chapterText()).toContain('Genesis 2:1 text')
  })

  it('filters the book rail and hides an emptied testament', async () => {
    await openReader()
    const filter = document.querySelector<HTMLInputElement>('input[placeholder="Search books…"]')!
    filter.value = 'JOHN'
    filter.dispatchEvent(new Event('input'))
    await flushPromises()
    const names = Array.from(document.querySelectorAll('.book-rail__name')).map((n) => n.textContent)
    expect(names).toEqual(['John', '1 John', '2 John', '3 John'])
    expect(Array.from(document.querySelectorAll('.book-rail__group-label')).map((n) => n.textContent)).toEqual([
      'New Testament',
    ])
  })

  it('selects a verse on click', async () => {
    await openReader()
    document.querySelector<HTMLElement>('[data-verse="2"]')!.click()
    await flushPromises()
    expect(document.querySelector('.chapter-verse.is-selected')!.getAttribute('data-verse')).toBe('2')
  })
})

describe('verse menu', () => {
  const stored = () => JSON.parse(storage.getItem('orlavex:verse-annotations:anonymous') ?? '{}')
  const swatch = (label: string) => document.querySelector<HTMLButtonElement>(`.o-context-menu button[aria-label="${label}"]`)!

  it('toggles a highlight: yellow twice removes it', async () => {
    await openReader()
    rightClickVerse(3)
    await flushPromises()
    expect(document.querySelector('.o-context-menu__heading')!.textContent).toBe('Genesis 1:3')
    swatch('Yellow').click()
    await flushPromises()
    expect(document.querySelector('.o-context-menu')).toBeNull()
    expect(stored().highlights).toEqual({ 'Genesis.1.3': 'yellow' })
    const painted = document.querySelector<HTMLElement>('[data-verse="3"]')!
    expect(painted.style.backgroundColor).toBe('rgba(250, 204, 21, 0.30)')

    rightClickVerse(3)
    await flushPromises()
    expect(swatch('Yellow').getAttribute('aria-checked')).toBe('true')
    swatch('Yellow').click()
    await flushPromises()
    expect(stored().highlights).toEqual({})
    expect(document.querySelector<HTMLElement>('[data-verse="3"]')!.style.backgroundColor).toBe('')
  })

  it('changes one colour for another, and "Remove highlight" shows only on a highlighted verse', async () => {
    await openReader()
    rightClickVerse(1)
    await flushPromises()
    const labels = () => Array.from(document.querySelectorAll('.o-context-menu__item')).map((b) => b.textContent?.trim())
    expect(labels()).toEqual(['Make a note', 'Save verse'])
    swatch('Green').click()
    await flushPromises()
    rightClickVerse(1)
    await flushPromises()
    swatch('Purple').click()
    await flushPromises()
    expect(stored().highlights).toEqual({ 'Genesis.1.1': 'purple' })
    rightClickVerse(1)
    await flushPromises()
    expect(labels()).toEqual(['Remove highlight', 'Make a note', 'Save verse'])
    Array.from(document.querySelectorAll<HTMLButtonElement>('.o-context-menu__item'))[0].click()
    await flushPromises()
    expect(stored().highlights).toEqual({})
  })

  it('opens 210 px left of the pointer near the right edge and 240 px higher near the bottom', async () => {
    await openReader()
    rightClickVerse(1, 1300, 800)
    await flushPromises()
    const menu = document.querySelector<HTMLElement>('.o-context-menu')!
    expect([menu.style.left, menu.style.top]).toEqual(['1090px', '560px'])
  })

  it('saves a verse once and writes a note through the dialog; a blank note deletes it', async () => {
    await openReader()
    for (let i = 0; i < 2; i++) {
      rightClickVerse(2)
      await flushPromises()
      Array.from(document.querySelectorAll<HTMLButtonElement>('.o-context-menu__item')).at(-1)!.click()
      await flushPromises()
    }
    expect(stored().savedVerses).toEqual([{ book: 'Genesis', chapter: 1, verse: 2, text: 'Genesis 1:2 text' }])

    async function writeNote(text: string) {
      rightClickVerse(2)
      await flushPromises()
      Array.from(document.querySelectorAll<HTMLButtonElement>('.o-context-menu__item'))
        .find((b) => b.textContent?.includes('Make a note'))!
        .click()
      await flushPromises()
      expect(document.querySelector('.o-modal__title, [role="dialog"] h2')!.textContent).toBe('Note — Genesis 1:2')
      const area = document.querySelector<HTMLTextAreaElement>('textarea[placeholder="Write your reflection or note here…"]')!
      const before = area.value
      area.value = text
      area.dispatchEvent(new Event('input'))
      Array.from(document.querySelectorAll('button')).find((b) => b.textContent?.trim() === 'Save note')!.click()
      await flushPromises()
      return before
    }
    await writeNote('  light first  ')
    expect(stored().notes).toEqual({ 'Genesis.1.2': '  light first  ' })
    expect(await writeNote('   ')).toBe('  light first  ') // the dialog opens with the stored note
    expect(stored().notes).toEqual({})
  })
})

describe('Saved & notes and the book list', () => {
  function press(key: string, shiftKey = false) {
    const event = new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true })
    ;(document.activeElement ?? document.body).dispatchEvent(event)
    return event
  }

  it('on a narrow window lies over a dimmed page, keeps focus inside and gives it back on Escape or a tap on the dimming', async () => {
    vi.stubGlobal('innerWidth', 430)
    await openReader()
    rightClickVerse(2)
    await flushPromises()
    Array.from(document.querySelectorAll<HTMLButtonElement>('.o-context-menu__item')).at(-1)!.click()
    await flushPromises()

    // The book list is the other drawer of a narrow window and follows the same rule.
    for (const { opener: label, layer, scrim, focusStart } of [
      { opener: 'Saved & notes', layer: '.saved-panel', scrim: '.bible-view__saved-scrim', focusStart: 'Genesis 1:2' },
      { opener: 'Toggle book list', layer: '.book-rail', scrim: '.bible-view__scrim', focusStart: 'Genesis' },
    ]) {
      const opener = button(label)
      opener.focus()
      opener.click()
      await flushPromises()
      const panel = document.querySelector<HTMLElement>(layer)!
      expect([panel.getAttribute('role'), panel.getAttribute('aria-modal')]).toEqual(['dialog', 'true'])
      expect(document.querySelector(scrim)).not.toBeNull()
      expect(document.activeElement?.textContent).toContain(focusStart)

      // Tab goes round inside, both ways.
      const inside = Array.from(panel.querySelectorAll<HTMLElement>('button, input'))
      inside.at(-1)!.focus()
      expect(press('Tab').defaultPrevented).toBe(true)
      expect(document.activeElement).toBe(inside[0])
      expect(press('Tab', true).defaultPrevented).toBe(true)
      expect(document.activeElement).toBe(inside.at(-1))
      // The arrows stay with the drawer rather than step chapters behind it.
      press('ArrowRight')
      await flushPromises()
      expect(document.querySelector('.chapter-bar__label')!.textContent).toBe('Genesis 1')

      press('Escape')
      await flushPromises()
      expect(document.querySelector(`${layer}, ${scrim}`)).toBeNull()
      expect(document.activeElement).toBe(opener)

      opener.click()
      await flushPromises()
      const dimming = document.querySelector<HTMLElement>(scrim)!
      dimming.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))
      dimming.click()
      await flushPromises()
      expect(document.querySelector(layer)).toBeNull()
      expect(document.activeElement).toBe(opener)
    }
  })

  it('on a wide window stands beside the text, with nothing dimmed and the keys left to the reader', async () => {
    await openReader()
    button('Saved & notes').click()
    await flushPromises()
    const panel = document.querySelector<HTMLElement>('.bible-view__body > .saved-panel')!
    expect(panel.getAttribute('aria-modal')).toBeNull()
    expect(document.querySelector('.bible-view__saved-scrim')).toBeNull()
    press('ArrowRight')
    await flushPromises()
    expect(document.querySelector('.chapter-bar__label')!.textContent).toBe('Genesis 2')
  })
})

describe('search panel', () => {
  it('searches 250 ms after the last keystroke, opens a result at its verse and clears at once', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    fake.getVerse.mockResolvedValue({ book: 'John', chapter: 3, verse: 2, text: 'The same came to Jesus by night' })
    await openReader()
    button('Search Bible').click()
    await flushPromises()
    const box = document.querySelector<HTMLInputElement>('input[aria-label="Search Bible"]')!
    expect(document.activeElement).toBe(box)
    const bible = useBibleStore()

    for (const text of ['John', 'John 3', 'John 3:2']) {
      box.value = text
      box.dispatchEvent(new Event('input'))
      await vi.advanceTimersByTimeAsync(200)
    }
    expect(bible.searchQuery).toBe('')
    await vi.advanceTimersByTimeAsync(50)
    await flushPromises()
    expect(bible.searchQuery).toBe('John 3:2')
    expect(fake.getVerse.mock.calls).toEqual([['JHN', 3, 2, 'KJV']])
    expect(fake.getChapter).toHaveBeenCalledTimes(1) // only Genesis 1: "John 3" was never searched
    const result = document.querySelector<HTMLButtonElement>('.search-panel__result')!
    expect(result.textContent).toContain('John 3:2')

    result.click()
    await flushPromises()
    expect(document.querySelector('.search-panel')).toBeNull()
    expect(fake.getChapter).toHaveBeenLastCalledWith('JHN', 3, 'KJV', expect.any(AbortSignal))
    expect(document.querySelector('.chapter-verse.is-selected')!.getAttribute('data-verse')).toBe('2')

    button('Search Bible').click()
    await flushPromises()
    const again = document.querySelector<HTMLInputElement>('input[aria-label="Search Bible"]')!
    expect(again.value).toBe('John 3:2')
    button('Clear search').click()
    await flushPromises()
    expect(bible.searchQuery).toBe('')
    expect(bible.searchResults).toEqual([])
    expect(document.querySelector('.search-panel__results')).toBeNull()
  })

  it('opens the first result on Enter, searching first when the box holds a newer text', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    await openReader()
    const enter = (box: HTMLInputElement) => box.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }))
    const openedAt = () => [document.querySelector('.chapter-bar__label')!.textContent, document.querySelector('.chapter-verse.is-selected')?.getAttribute('data-verse')]
    const cases: { typed: string; wait: number; opens: [string, string] }[] = [
      // Enter before the search delay: the reference is looked up at once, then opened at its first verse.
      { typed: 'Psalm 119', wait: 0, opens: ['Psalms 119', '1'] },
      // Enter after the search ran: the listed first result opens.
      { typed: 'John 3', wait: 300, opens: ['John 3', '1'] },
      // A word found in the open chapter (John 3) opens at the first verse holding it.
      { typed: '3:2 TEXT', wait: 0, opens: ['John 3', '2'] },
    ]
    for (const c of cases) {
      button('Search Bible').click()
      await flushPromises()
      const box = document.querySelector<HTMLInputElement>('input[aria-label="Search Bible"]')!
      box.value = c.typed
      box.dispatchEvent(new Event('input'))
      await vi.advanceTimersByTimeAsync(c.wait)
      enter(box)
      await flushPromises()
      expect(document.querySelector('.search-panel'), c.typed).toBeNull()
      expect(openedAt(), c.typed).toEqual(c.opens)
    }
    expect(useBibleStore().searchQuery).toBe('3:2 TEXT')

    // Nothing to open: the panel stays with its message.
    button('Search Bible').click()
    await flushPromises()
    const box = document.querySelector<HTMLInputElement>('input[aria-label="Search Bible"]')!
    box.value = 'firmament'
    box.dispatchEvent(new Event('input'))
    enter(box)
    await flushPromises()
    expect(document.querySelector('.search-panel')).not.toBeNull()
    expect(document.querySelector('.search-panel__message')!.textContent).toContain('No matches in this chapter.')
  })

  it('says when nothing matched, and shows the search error', async () => {
    await openReader()
    button('Search Bible').click()
    await flushPromises()
    const bible = useBibleStore()
    const box = document.querySelector<HTMLInputElement>('input[aria-label="Search Bible"]')!
    box.value = 'firmament'
    box.dispatchEvent(new Event('input'))
    await new Promise((resolve) => setTimeout(resolve, 300))
    await flushPromises()
    expect(document.querySelector('.search-panel__message')!.textContent).toBe(
      'No matches in this chapter. Try a reference like John 3:16, or different wording.',
    )
    // A native-style empty answer without an error message.
    bible.searchError = null
    await flushPromises()
    expect(document.querySelector('.search-panel__message')!.textContent).toBe('No results for "firmament"')
  })

  it.each([
    [1, '1 verse'],
    [3, '3 verses'],
    [200, 'The first 200 verses. Add a word to narrow the search.'],
  ])('says how many of the whole-Bible matches it lists: %i', async (count, line) => {
    fake.searchWholeBible.mockResolvedValue(
      Array.from({ length: count }, (_, i) => ({ book: 'Romans', chapter: 1 + Math.floor(i / 30), verse: 1 + (i % 30), text: 'faith' })),
    )
    await openReader()
    button('Search Bible').click()
    await flushPromises()
    const box = document.querySelector<HTMLInputElement>('input[aria-label="Search Bible"]')!
    box.value = 'faith'
    box.dispatchEvent(new Event('input'))
    await new Promise((resolve) => setTimeout(resolve, 300))
    await flushPromises()
    expect(document.querySelector('.search-panel__count')!.textContent).toBe(line)
    expect(document.querySelectorAll('.search-panel__result')).toHaveLength(count)
  })
})
