import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { NOTATIONS_STORAGE_KEY, useNotationsStore } from '@/presentation/notations/notationsStore'
import { useMemoryStorage, type MemoryStorage } from '../../support/memoryStorage'

let storage: MemoryStorage

function storeWith(decks: unknown) {
  storage.setItem(NOTATIONS_STORAGE_KEY, JSON.stringify(decks))
  return useNotationsStore()
}

function deckOf(slideCount: number, elementsPerSlide = 0) {
  return {
    id: 'deck-1',
    title: 'Easter',
    createdAt: '2026-01-01T00:00:00.000Z',
    updatedAt: '2026-01-01T00:00:00.000Z',
    slides: Array.from({ length: slideCount }, (_, i) => ({
      verseRef: `notation-${i + 1}`,
      title: `S${i + 1}`,
      background: { type: 'solid', value: `#00000${i % 10}`, textTone: i === 1 ? 'dark' : 'light' },
      elements: Array.from({ length: elementsPerSlide }, (_, j) => ({ id: `el-${i}-${j}`, text: `t${j}` })),
    })),
  }
}

const stored = () => JSON.parse(storage.getItem(NOTATIONS_STORAGE_KEY)!)
const titles = (store: ReturnType<typeof useNotationsStore>) => store.currentDeck!.slides.map((s) => s.title)

beforeEach(() => {
  storage = useMemoryStorage()
  setActivePinia(createPinia())
})

describe('store "notations": loading', () => {
  it('starts with one default deck on malformed data and writes nothing back', () => {
    storage.setItem(NOTATIONS_STORAGE_KEY, '{not json')
    const store = useNotationsStore()
    expect(store.decks).toHaveLength(1)
    expect(store.currentSlide?.title).toBe('Summary')
    expect(store.currentSlideIndex).toBe(0)
    expect(storage.getItem(NOTATIONS_STORAGE_KEY)).toBe('{not json')
  })

  it('makes the first stored deck and its first slide current; an unknown slide id falls back to the first', () => {
    const store = storeWith([deckOf(3), { ...deckOf(1), id: 'deck-2' }])
    expect(store.currentDeck?.id).toBe('deck-1')
    store.selectSlide('notation-3')
    expect(store.currentSlideIndex).toBe(2)
    store.selectSlide('nope')
    expect(store.currentSlide?.verseRef).toBe('notation-1')
  })
})

describe('store "notations": slides', () => {
  it('adds a slide after the current one with its background, and stops at 80', () => {
    const store = storeWith([deckOf(5)])
    store.selectSlide('notation-2')
    const slide = store.addSlide()
    expect(titles(store)).toEqual(['S1', 'S2', 'Slide 6', 'S3', 'S4', 'S5'])
    expect(slide.title).toBe('Slide 6')
    expect(slide.background).toEqual({ type: 'solid', value: '#000001', textTone: 'dark' })
    expect(slide.background).not.toBe(store.currentDeck!.slides[1].background)
    expect(store.currentSlide?.verseRef).toBe(slide.verseRef)
    expect(stored()[0].slides).toHaveLength(6)

    setActivePinia(createPinia())
    const full = storeWith([deckOf(80)])
    const before = storage.getItem(NOTATIONS_STORAGE_KEY)
    expect(full.addSlide().verseRef).toBe('notation-80')
    expect(full.currentDeck!.slides).toHaveLength(80)
    expect(storage.getItem(NOTATIONS_STORAGE_KEY)).toBe(before)
  })

  it('never gives a new slide the title of one still in the deck', () => {
    const store = storeWith([deckOf(1)])
    store.addSlide()
    store.addSlide()
    expect(titles(store)).toEqual(['S1', 'Slide 2', 'Slide 3'])
    // Deleting "Slide 2" leaves two slides; a third must not be called "Slide 3" again.
    store.removeSlide(store.currentDeck!.slides[1].verseRef)
    store.selectSlide('notation-1')
    store.addSlide()
    store.addSlide()
    expect(titles(store)).toEqual(['S1', 'Slide 4', 'Slide 5', 'Slide 3'])
    expect(new Set(titles(store)).size).toBe(4)
  })

  it('duplicates a slide after its source with new identifiers', () => {
    const store = storeWith([deckOf(2, 2)])
    const copy = store.duplicateSlide('notation-1')!
    expect(titles(store)).toEqual(['S1', 'S1 copy', 'S2'])
    expect(copy.verseRef).not.toBe('notation-1')
    expect(copy.elements.map((e) => e.id)).not.toContain('el-0-0')
    expect(store.currentSlide?.verseRef).toBe(copy.verseRef)
    expect(store.duplicateSlide('missing')).toBeNull()
  })

  it.each([
    ['to a target past the end', 'notation-1', 500, ['S2', 'S3', 'S4', 'S1']],
    ['to a negative fractional target', 'notation-4', -0.7, ['S4', 'S1', 'S2', 'S3']],
    ['to a fractional target', 'notation-1', 2.9, ['S2', 'S3', 'S1', 'S4']],
  ])('moves a slide %s', (_name, id, target, order) => {
    const store = storeWith([deckOf(4)])
    expect(store.moveSlide(id, target)?.verseRef).toBe(id)
    expect(titles(store)).toEqual(order)
    expect(store.currentSlide?.verseRef).toBe(id)
  })

  it('moving a slide to its own place or an unknown slide changes nothing and does not save', () => {
    const store = storeWith([deckOf(4)])
    expect(store.moveSlide('notation-2', 1)?.verseRef).toBe('notation-2')
    expect(store.moveSlide('missing', 0)).toBeNull()
    expect(store.currentDeck!.updatedAt).toBe('2026-01-01T00:00:00.000Z')
    expect(JSON.parse(storage.getItem(NOTATIONS_STORAGE_KEY)!)[0].updatedAt).toBe('2026-01-01T00:00:00.000Z')
  })

  it.each([
    ['the third slide makes the second current', 'notation-3', 'notation-1', 'notation-2'],
    ['the first slide makes the new first current', 'notation-1', 'notation-3', 'notation-2'],
  ])('removing %s, whichever was current', (_name, removed, currentBefore, currentAfter) => {
    const store = storeWith([deckOf(4)])
    store.selectSlide(currentBefore)
    store.removeSlide(removed)
    expect(store.currentDeck!.slides.map((s) => s.verseRef)).not.toContain(removed)
    expect(store.currentSlide?.verseRef).toBe(currentAfter)
  })

  it('never removes the last slide of a deck', () => {
    const store = storeWith([deckOf(1)])
    store.removeSlide('notation-1')
    expect(store.currentDeck!.slides).toHaveLength(1)
  })

  it('puts defaults back for empty titles and backgrounds', () => {
    const store = storeWith([deckOf(1)])
    store.updateDeckTitle('   ')
    store.updateSlide('notation-1', { title: ' ', background: { type: 'solid', value: '' } })
    expect(store.currentDeck!.title).toBe('Untitled notations')
    expect(store.currentSlide!.title).toBe('Untitled slide')
    expect(store.currentSlide!.background.type).toBe('gradient')
    expect(stored()[0].title).toBe('Untitled notations')
  })

  it('refuses a background the screen cannot draw, keeping what is stored and shown', () => {
    // The browser's own judgement; the DOM used here accepts anything.
    vi.stubGlobal('CSS', { supports: (_property: string, value: string) => !/^#zz|^lnear/.test(value) })
    const store = storeWith([deckOf(1)])
    const before = storage.getItem(NOTATIONS_STORAGE_KEY)
    const kept = { type: 'solid', value: '#000000', textTone: 'light' }
    for (const background of [
      { type: 'solid', value: '#zzz' },
      { type: 'gradient', value: 'lnear-gradient(red, blue)' },
      // A picture's address is no colour: switching its type alone cannot be drawn.
      { type: 'image', value: 'linear-gradient(red, blue)' },
      { type: 'image', value: 'javascript:alert(1)' },
    ] as const) {
      expect(store.updateSlide('notation-1', { title: 'Changed', background: { ...background, textTone: 'light' } })).toBe(false)
      expect(store.currentSlide!.background).toEqual(kept)
    }
    expect(store.currentSlide!.title).toBe('S1')
    expect(storage.getItem(NOTATIONS_STORAGE_KEY)).toBe(before)
    expect(store.updateSlide('notation-1', { background: { type: 'gradient', value: 'linear-gradient(red, blue)', textTone: 'dark' } })).toBe(true)
    expect(stored()[0].slides[0].background).toEqual({ type: 'gradient', value: 'linear-gradient(red, blue)', textTone: 'dark' })
    vi.unstubAllGlobals()
  })

  it('creates a new deck in front and makes it current', () => {
    const store = storeWith([deckOf(2)])
    store.createDeck()
    expect(store.decks.map((d) => d.title)).toEqual(['Sunday Notations', 'Easter'])
    expect(store.currentSlide?.title).toBe('Summary')
    expect(stored()).toHaveLength(2)
  })
})

describe('store "notations": elements', () => {
  it('stacks new text and verse blocks down the slide up to a cap, and refuses a 25th', () => {
    const store = storeWith([deckOf(2, 5), { ...deckOf(1), id: 'deck-2' }])
    expect(store.addTextElement()).toMatchObject({ text: 'New text block', x: 14, y: 56, width: 72, color: '#ffffff' })
    store.selectSlide('notation-2')
    // The second slide's tone is dark, so new blocks are dark; 5 blocks reach the cap of 38.
    expect(store.addVerseElement('John 3:16', 'For God so loved', 'KJV')).toMatchObject({ y: 62, x: 12, color: '#111827', showReference: true })
    expect(store.currentSlide!.text).toContain('John 3:16 For God so loved')

    setActivePinia(createPinia())
    const empty = storeWith([deckOf(1)])
    expect(empty.addTextElement('Hi')?.y).toBe(18)
    expect(empty.addVerseElement('R', 'T', 'KJV')?.y).toBe(32)

    setActivePinia(createPinia())
    const full = storeWith([deckOf(1, 24)])
    expect(full.addTextElement()).toBeNull()
    expect(full.addVerseElement('R', 'T', 'KJV')).toBeNull()
    expect(full.duplicateElement('notation-1', 'el-0-0')).toBeNull()
  })

  it.each([
    ['x past the right edge against the width', { x: 90 }, { x: 80 }],
    ['x and width together', { x: 90, width: 50 }, { x: 50, width: 50 }],
    ['the position is kept against at least 4 points before the width is clamped', { width: 1, x: 99 }, { width: 6, x: 96 }],
    ['font sizes', { fontSize: 500 }, { fontSize: 132 }],
    ['numbers as text', { y: '12' as unknown as number }, { y: 12 }],
  ])('clamps element updates: %s', (_name, patch, expected) => {
    const store = storeWith([deckOf(1, 1)])
    store.updateElement('notation-1', 'el-0-0', { width: 20, ...patch })
    expect(store.currentSlide!.elements[0]).toMatchObject(expected)
  })

  it('does not write storage on a drag move but writes once when the drag ends', () => {
    const store = storeWith([deckOf(1, 1)])
    const writes = vi.spyOn(storage, 'setItem')
    store.updateElement('notation-1', 'el-0-0', { x: 10 }, { persist: false })
    store.updateElement('notation-1', 'el-0-0', { x: 11 }, { persist: false })
    expect(writes).not.toHaveBeenCalled()
    store.persistCurrentDeck()
    expect(writes).toHaveBeenCalledTimes(1)
    expect(stored()[0].slides[0].elements[0].x).toBe(11)
  })

  it('duplicates an element on top, offset and kept on the stage', () => {
    const store = storeWith([deckOf(1)])
    const block = store.addTextElement('a')!
    store.updateElement('notation-1', block.id, { x: 70, width: 30, y: 82, height: 16 })
    const copy = store.duplicateElement('notation-1', block.id)!
    expect(copy).toMatchObject({ x: 70, y: 84, text: 'a' })
    expect(copy.id).not.toBe(block.id)
    expect(store.currentSlide!.elements.at(-1)!.id).toBe(copy.id)
  })

  it('hands out copies that share nothing with the store', () => {
    const store = storeWith([deckOf(2, 1)])
    const [first] = store.slidesForPresenter()
    first.background.value = 'red'
    first.elements[0].text = 'changed'
    const deck = store.exportDeck()!
    deck.slides[0].elements[0].x = 77
    expect(store.currentDeck!.slides[0].background.value).toBe('#000000')
    expect(store.currentDeck!.slides[0].elements[0]).toMatchObject({ text: 't0', x: 12 })
  })
})

describe('store "notations": when storage is full', () => {
  it('keeps the edit in memory, keeps the last stored copy whole and reports the fault until a save fits again', () => {
    const store = storeWith([deckOf(1)])
    store.updateDeckTitle('Stored title')
    const lastGood = storage.getItem(NOTATIONS_STORAGE_KEY)
    const quota = vi.spyOn(storage, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError')
    })

    store.updateSlide('notation-1', { background: { type: 'image', value: `data:image/png;base64,${'A'.repeat(1000)}`, textTone: 'light' } })
    store.addTextElement('Edit after the fault')
    expect(store.storageFault).toBe('full')
    expect(store.failedSaves).toBe(2)
    expect(store.currentSlide!.background.type).toBe('image')
    expect(store.currentSlide!.elements.at(-1)!.text).toBe('Edit after the fault')
    expect(storage.getItem(NOTATIONS_STORAGE_KEY)).toBe(lastGood)

    quota.mockRestore()
    store.updateSlide('notation-1', { background: { type: 'solid', value: '#123456' } })
    expect(store.storageFault).toBeNull()
    expect(stored()[0].slides[0].elements.at(-1).text).toBe('Edit after the fault')
  })

  it('tells unavailable storage apart', () => {
    vi.stubGlobal('localStorage', undefined)
    const store = useNotationsStore()
    store.addTextElement('x')
    expect(store.storageFault).toBe('unavailable')
  })
})
