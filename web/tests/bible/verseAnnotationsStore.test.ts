import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { useVerseAnnotationsStore } from '@/bible/verseAnnotationsStore'
import { MemoryStorage, useMemoryStorage } from '../support/memoryStorage'

const ALICE_ID = '3f1c2a8e-5b7d-4c1e-9a2b-6d4e8f0a1b2c'
const BOB_ID = '7a9b0c1d-2e3f-4a5b-8c6d-7e8f9a0b1c2d'
const JOHN_3_16 = { book: 'John', chapter: 3, verse: 16, text: 'For God so loved the world…' }

let storage: MemoryStorage

beforeEach(() => {
  storage = useMemoryStorage()
  setActivePinia(createPinia())
})

const stored = (scope: string) => JSON.parse(storage.getItem(`orlavex:verse-annotations:${scope}`) ?? 'null')

describe('store "verseAnnotations"', () => {
  it('keeps each user\'s marks in their own record as users sign in and out', () => {
    const annotations = useVerseAnnotationsStore()
    expect(annotations.storageKey).toBe('orlavex:verse-annotations:anonymous')

    annotations.useScope(ALICE_ID)
    annotations.setHighlight(annotations.verseKey('John', 3, 16), 'yellow')
    expect(stored(ALICE_ID).highlights).toEqual({ 'John.3.16': 'yellow' })

    // Sign-out: emptied, then the anonymous record.
    annotations.reset()
    annotations.useScope(null)
    expect(annotations.highlights).toEqual({})

    annotations.useScope(BOB_ID)
    expect(annotations.highlights).toEqual({})
    annotations.setHighlight('Psalms.23.1', 'green')

    annotations.reset()
    annotations.useScope(null)
    annotations.useScope(ALICE_ID)
    expect(annotations.highlights).toEqual({ 'John.3.16': 'yellow' })
    expect(stored(BOB_ID).highlights).toEqual({ 'Psalms.23.1': 'green' })
    expect(stored('anonymous')).toBeNull()
  })

  it('removes a highlight with an empty colour and a note made of blanks; keeps a note as typed', () => {
    const annotations = useVerseAnnotationsStore()
    annotations.useScope(ALICE_ID)
    annotations.setHighlight('John.3.16', 'pink')
    annotations.setHighlight('John.3.16', '')
    annotations.setNote('John.3.16', '  God so loved  ')
    annotations.setNote('John.3.17', 'draft')
    annotations.setNote('John.3.17', '   ')
    const record = stored(ALICE_ID)
    expect(record).toEqual({
      highlights: {},
      savedVerses: [],
      notes: { 'John.3.16': '  God so loved  ' },
      noteTimes: { 'John.3.16': expect.any(String) },
    })
    // The time of the note feeds the dashboard's activity.
    expect(Number.isNaN(Date.parse(record.noteTimes['John.3.16']))).toBe(false)
  })

  it('saves a verse once, and only writes when something was added', () => {
    const annotations = useVerseAnnotationsStore()
    const write = vi.spyOn(storage, 'setItem')
    annotations.saveVerse(JOHN_3_16)
    annotations.saveVerse({ ...JOHN_3_16, text: 'another translation' })
    expect(annotations.savedVerses).toEqual([JOHN_3_16])
    expect(write).toHaveBeenCalledTimes(1)
    annotations.removeSavedVerse('John', 3, 16)
    expect(stored('anonymous').savedVerses).toEqual([])
  })

  it.each([
    ['bad JSON', '{'],
    ['an array', '[1]'],
    ['missing and foreign members', '{"highlights":{"John.3.16":"blue","x":4},"savedVerses":[{"book":"John"},{"book":"John","chapter":3,"verse":16,"text":"t"}]}'],
  ])('reads %s tolerantly', (_case, raw) => {
    storage.setItem(`orlavex:verse-annotations:${ALICE_ID}`, raw)
    const annotations = useVerseAnnotationsStore()
    annotations.useScope(ALICE_ID)
    expect(annotations.notes).toEqual({})
    expect(Object.values(annotations.highlights).every((c) => typeof c === 'string')).toBe(true)
    expect(annotations.savedVerses.every((v) => typeof v.chapter === 'number')).toBe(true)
  })
})
