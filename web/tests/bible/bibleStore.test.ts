import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import type { BibleChapter, BibleVerse } from '@/bible/bibleService'
import { useMemoryStorage } from '../support/memoryStorage'

const fake = vi.hoisted(() => ({
  native: false,
  getBooks: vi.fn(),
  getChapter: vi.fn(),
  getVerse: vi.fn(),
  search: vi.fn(),
  searchWholeBible: vi.fn(),
}))

vi.mock('@/core/platform', () => ({
  get isNativeShell() {
    return fake.native
  },
}))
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

const { useBibleStore } = await import('@/bible/bibleStore')
const { useBiblePreferencesStore } = await import('@/bible/biblePreferencesStore')
const { useVerseAnnotationsStore } = await import('@/bible/verseAnnotationsStore')
const { BIBLE_BOOKS, BibleServiceHttpError } = await import('@/bible/bibleService')

function verse(book: string, chapter: number, number: number, text: string): BibleVerse {
  return { book, chapter, verse: number, text }
}

const GENESIS_1: BibleChapter = {
  book: 'GEN',
  chapter: 1,
  verses: [
    verse('Genesis', 1, 1, 'In the beginning God created the heaven and the earth.'),
    verse('Genesis', 1, 3, 'And God said, Let there be light: and there was light.'),
    verse('Genesis', 1, 4, 'And God saw the LIGHT, that it was good.'),
  ],
}

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

const abortError = () => new DOMException('The operation was aborted.', 'AbortError')

beforeEach(() => {
  useMemoryStorage()
  setActivePinia(createPinia())
  fake.native = false
  for (const fn of [fake.getBooks, fake.getChapter, fake.getVerse, fake.search, fake.searchWholeBible]) fn.mockReset()
  // Neither the host nor the server answers unless a test says so.
  fake.searchWholeBible.mockResolvedValue(null)
})

describe('loadBooks', () => {
  it('loads once and knows the current book', async () => {
    fake.getBooks.mockResolvedValue(BIBLE_BOOKS.map((b) => ({ ...b })))
    const bible = useBibleStore()
    await bible.loadBooks()
    await bible.loadBooks()
    expect(fake.getBooks).toHaveBeenCalledTimes(1)
    expect(bible.currentBook?.longName).toBe('Genesis')
    expect(bible.isLoadingBooks).toBe(false)
  })

  it('records the failure and passes it on', async () => {
    fake.getBooks.mockRejectedValueOnce(new Error('')).mockRejectedValueOnce({ response: { data: { description: 'Down for maintenance.' } } })
    const bible = useBibleStore()
    await expect(bible.loadBooks()).rejects.toThrow()
    expect(bible.booksError).toBe('Failed to load Bible books.')
    await expect(bible.loadBooks()).rejects.toBeTruthy()
    expect(bible.booksError).toBe('Down for maintenance.')
    expect(bible.isLoadingBooks).toBe(false)
  })
})

describe('loadChapter', () => {
  it('asks for the chapter in the default translation at the time of the load', async () => {
    fake.getChapter.mockResolvedValue(GENESIS_1)
    const bible = useBibleStore()
    const prefs = useBiblePreferencesStore()
    await bible.loadChapter('GEN', 1)
    prefs.setDefaultTranslation('web')
    expect(fake.getChapter.mock.calls[0].slice(0, 3)).toEqual(['GEN', 1, 'KJV'])
    expect(fake.getChapter).toHaveBeenCalledTimes(1) // a new default does not reload the open chapter
    await bible.loadChapter('GEN', 2)
    expect(fake.getChapter.mock.calls[1].slice(0, 3)).toEqual(['GEN', 2, 'WEB'])
    expect(fake.getChapter.mock.calls[1][3]).toBeInstanceOf(AbortSignal)
  })

  it('three quick loads show only the last chapter and no error from the cancelled ones', async () => {
    const pending = [deferred<BibleChapter>(), deferred<BibleChapter>(), deferred<BibleChapter>()]
    const signals: AbortSignal[] = []
    fake.getChapter.mockImplementation((_b, _c, _t, signal: AbortSignal) => {
      signals.push(signal)
      const next = pending[signals.length - 1]
      signal.addEventListener('abort', () => next.reject(abortError()))
      return next.promise
    })
    const bible = useBibleStore()
    const loads = [bible.loadChapter('EXO', 1), bible.loadChapter('LEV', 1), bible.loadChapter('NUM', 1)]
    expect(signals.map((s) => s.aborted)).toEqual([true, true, false])
    expect(bible.isLoadingChapter).toBe(true)

    pending[2].resolve({ book: 'NUM', chapter: 1, verses: [verse('Numbers', 1, 1, 'And the LORD spake')] })
    await Promise.all(loads)
    expect(bible.currentChapter?.book).toBe('NUM')
    expect(bible.chapterError).toBeNull()
    expect(bible.isLoadingChapter).toBe(false)
    expect(bible.selectedBook).toBe('NUM')
  })

  it('drops a superseded answer that arrives late, and its error, without ending the newer load', async () => {
    const first = deferred<BibleChapter>()
    const second = deferred<BibleChapter>()
    const third = deferred<BibleChapter>()
    fake.getChapter
      .mockReturnValueOnce(first.promise)
      .mockReturnValueOnce(second.promise)
      .mockReturnValueOnce(third.promise)
    const bible = useBibleStore()
    const one = bible.loadChapter('GEN', 1)
    const two = bible.loadChapter('GEN', 2)
    first.resolve(GENESIS_1) // a native answer cannot be aborted
    await one
    expect(bible.currentChapter).toBeNull()
    expect(bible.isLoadingChapter).toBe(true)

    const three = bible.loadChapter('GEN', 3)
    second.reject(new Error('Bible text service error 500'))
    await two
    expect(bible.chapterError).toBeNull()
    expect(bible.isLoadingChapter).toBe(true)

    third.resolve({ ...GENESIS_1, chapter: 3 })
    await three
    expect(bible.currentChapter?.chapter).toBe(3)
    expect(bible.isLoadingChapter).toBe(false)
  })

  it('a failure of the latest load sets the message, keeps the old chapter and passes the error on', async () => {
    fake.getChapter.mockResolvedValueOnce(GENESIS_1).mockRejectedValueOnce(new Error(''))
    const bible = useBibleStore()
    await bible.loadChapter('GEN', 1)
    await expect(bible.loadChapter('GEN', 2)).rejects.toThrow()
    expect(bible.chapterError).toBe('Genesis 2 (KJV) could not be opened. Try again.')
    expect(bible.currentChapter).toEqual(GENESIS_1)
    expect(bible.isLoadingChapter).toBe(false)

    fake.getChapter.mockRejectedValueOnce(new TypeError('Failed to fetch'))
    await expect(bible.loadChapter('GEN', 3)).rejects.toThrow()
    expect(bible.chapterError).toBe("Can't reach the Bible text right now. Check your internet connection, then try again.")

    fake.getChapter.mockRejectedValueOnce(new BibleServiceHttpError(404))
    await expect(bible.loadChapter('JHN', 3)).rejects.toThrow()
    expect(bible.chapterError).toBe(
      'John 3 (KJV) is not available. The translation may not be installed; choose another one and try again.',
    )
  })

  it('clears the selected verse', async () => {
    fake.getChapter.mockResolvedValue(GENESIS_1)
    const bible = useBibleStore()
    bible.selectVerse(3)
    const load = bible.loadChapter('GEN', 1)
    expect(bible.selectedVerse).toBeNull()
    await load
  })
})

describe('search', () => {
  async function storeWithChapter(chapter: BibleChapter | null = GENESIS_1) {
    const bible = useBibleStore()
    if (chapter) {
      fake.getChapter.mockResolvedValueOnce(chapter)
      await bible.loadChapter(chapter.book, chapter.chapter)
      fake.getChapter.mockReset()
    }
    return bible
  }

  it('an empty query clears results and errors', async () => {
    const bible = await storeWithChapter()
    await bible.search('zzz')
    expect(bible.searchError).not.toBeNull()
    await bible.search('   ')
    expect(bible.searchQuery).toBe('   ')
    expect(bible.searchResults).toEqual([])
    expect(bible.searchError).toBeNull()
  })

  it('a reference with a verse gives that one verse', async () => {
    const john316 = verse('John', 3, 16, 'For God so loved the world')
    fake.getVerse.mockResolvedValue(john316)
    const bible = await storeWithChapter()
    await bible.search('John 3:16')
    expect(fake.getVerse).toHaveBeenCalledWith('JHN', 3, 16, 'KJV')
    expect(bible.searchResults).toEqual([john316])
    expect(fake.searchWholeBible).toHaveBeenCalledWith('John 3:16', 'KJV') // asked first, answered nothing
  })

  it('a verse that cannot be fetched gives the "could not be found" message', async () => {
    fake.getVerse.mockRejectedValue(new Error('Bible text service error 404'))
    const bible = await storeWithChapter()
    await bible.search('John 3:99')
    expect(bible.searchResults).toEqual([])
    expect(bible.searchError).toBe('That verse could not be found. Check the book, chapter, and verse for your translation.')
  })

  it('a reference without a verse gives the whole chapter, without an abort signal', async () => {
    const psalm = { book: 'PSA', chapter: 23, verses: [verse('Psalms', 23, 1, 'The LORD is my shepherd')] }
    const bible = await storeWithChapter()
    fake.getChapter.mockResolvedValue(psalm)
    await bible.search('Psalm 23')
    expect(fake.getChapter).toHaveBeenCalledWith('PSA', 23, 'KJV')
    expect(bible.searchResults).toEqual(psalm.verses)
    expect(bible.currentChapter).toEqual(GENESIS_1) // the open chapter stays
  })

  it('anything else searches the open chapter, ignoring case', async () => {
    const bible = await storeWithChapter()
    await bible.search('light')
    expect(bible.searchResults.map((v) => v.verse)).toEqual([3, 4])
    await bible.search('Ps 151')
    expect(bible.searchResults).toEqual([])
    expect(bible.searchError).toBe('No matches in this chapter. Try a reference like John 3:16, or different wording.')
  })

  it('with no chapter open asks for a reference', async () => {
    const bible = await storeWithChapter(null)
    await bible.search('love')
    expect(bible.searchError).toBe('Enter a verse reference (for example John 3:16) or open a chapter to search its text.')
  })

  it('a whole-Bible answer wins; an answered "nothing" says no results; no answer falls back to the reference', async () => {
    const hits = [verse('John', 3, 16, 'loved')]
    fake.searchWholeBible.mockResolvedValueOnce(hits).mockResolvedValueOnce([]).mockResolvedValueOnce(null)
    fake.getVerse.mockResolvedValue(verse('John', 3, 16, 'For God so loved the world'))
    const bible = await storeWithChapter()
    useBiblePreferencesStore().setDefaultTranslation('web')
    await bible.search('loved')
    expect(fake.searchWholeBible).toHaveBeenCalledWith('loved', 'WEB')
    expect(bible.searchResults).toEqual(hits)
    await bible.search('zebra')
    expect(bible.searchResults).toEqual([])
    expect(bible.searchError).toBeNull() // not the in-chapter message: the whole Bible was searched
    await bible.search('John 3:16')
    expect(bible.searchResults[0].text).toBe('For God so loved the world')
  })

  it('any other failure becomes the search error', async () => {
    const bible = await storeWithChapter()
    fake.getChapter.mockRejectedValueOnce(new Error('')).mockRejectedValueOnce(new TypeError('Failed to fetch'))
    await bible.search('Psalm 23')
    expect(bible.searchError).toBe('Search failed. Please try again.')
    await bible.search('Psalm 24')
    expect(bible.searchError).toBe("Can't reach the Bible text right now. Check your internet connection, then try again.")
    expect(bible.isLoadingSearch).toBe(false)
  })

  it('parses against the loaded book list', async () => {
    const bible = await storeWithChapter()
    bible.books = BIBLE_BOOKS.filter((b) => b.testament === 'NT').map((b) => ({ ...b }))
    fake.getChapter.mockResolvedValue({ book: 'JHN', chapter: 1, verses: [] })
    await bible.search('Jo 1')
    expect(fake.getChapter).toHaveBeenCalledWith('JHN', 1, 'KJV')
  })
})

describe('last place', () => {
  /** A fresh page: new stores over the same local storage, signed in as `userId`. */
  function restart(userId: string | null) {
    setActivePinia(createPinia())
    useVerseAnnotationsStore().useScope(userId)
    return useBibleStore()
  }

  it('reopens each user at their own chapter, verse and translation after a restart', async () => {
    fake.getChapter.mockImplementation(async (book: string, chapter: number) => ({ book, chapter, verses: [] }))
    const alice = restart('alice-id')
    await alice.openLastPlace()
    expect(fake.getChapter).toHaveBeenLastCalledWith('GEN', 1, 'KJV', expect.anything()) // nothing stored yet
    await alice.setTranslation('web')
    await alice.loadChapter('PSA', 119)
    alice.rememberVerseInView(105)

    const bob = restart('bob-id')
    await bob.loadChapter('JHN', 3)

    const aliceAgain = restart('alice-id')
    await aliceAgain.openLastPlace()
    expect(fake.getChapter).toHaveBeenLastCalledWith('PSA', 119, 'WEB', expect.anything())
    expect([aliceAgain.selectedBook, aliceAgain.selectedChapter, aliceAgain.selectedVerse]).toEqual(['PSA', 119, 105])
    // Reopened and closed again before any scrolling, the place is still the verse.
    expect(restart('alice-id').selectedVerse).toBe(null)
    await useBibleStore().openLastPlace()
    expect(useBibleStore().selectedVerse).toBe(105)

    const bobAgain = restart('bob-id')
    await bobAgain.openLastPlace()
    expect([bobAgain.selectedBook, bobAgain.selectedChapter, bobAgain.selectedVerse]).toEqual(['JHN', 3, null])
  })

  it.each([
    ['not JSON', '{'],
    ['a book that is no code', JSON.stringify({ book: 'John', chapter: 3 })],
    ['a chapter that is no count', JSON.stringify({ book: 'JHN', chapter: 0 })],
  ])('an unreadable stored place (%s) opens Genesis 1', async (_, stored) => {
    localStorage.setItem('orlavex:bible-last-place:carol-id', stored)
    fake.getChapter.mockImplementation(async (book: string, chapter: number) => ({ book, chapter, verses: [] }))
    await restart('carol-id').openLastPlace()
    expect(fake.getChapter).toHaveBeenLastCalledWith('GEN', 1, 'KJV', expect.anything())
  })
})

describe('side by side', () => {
  it('loads the parallel translation with each chapter and drops it when turned off', async () => {
    fake.getChapter.mockImplementation(async (book: string, chapter: number, translation: string) => ({
      book,
      chapter,
      verses: [verse(translation, chapter, 1, `${translation} text`)],
    }))
    const prefs = useBiblePreferencesStore()
    prefs.setParallelTranslation('web')
    const bible = useBibleStore()
    await bible.setParallel(true)
    await bible.loadChapter('ACT', 8)
    await vi.waitFor(() => expect(bible.parallelChapter?.verses[0].text).toBe('WEB text'))
    expect(bible.currentChapter?.verses[0].text).toBe('KJV text')
    await bible.setParallel(false)
    expect(bible.parallelChapter).toBeNull()
  })

  it('is remembered with the place across a restart, while a parallel translation is chosen', async () => {
    fake.getChapter.mockImplementation(async (book: string, chapter: number, translation: string) => ({
      book,
      chapter,
      verses: [verse(translation, chapter, 1, `${translation} text`)],
    }))
    const restart = () => {
      setActivePinia(createPinia())
      useVerseAnnotationsStore().useScope('dana-id')
      return useBibleStore()
    }
    useBiblePreferencesStore().setParallelTranslation('web')
    const before = restart()
    await before.loadChapter('ACT', 8)
    await before.setParallel(true)

    const after = restart()
    await after.openLastPlace()
    expect(after.showParallel).toBe(true)
    await vi.waitFor(() => expect(after.parallelChapter?.verses[0].text).toBe('WEB text'))

    // With the parallel translation since cleared in Settings, the reader opens on one column.
    useBiblePreferencesStore().setParallelTranslation(null)
    const cleared = restart()
    await cleared.openLastPlace()
    expect(cleared.showParallel).toBe(false)
    await cleared.setParallel(false)
    const off = restart()
    await off.openLastPlace()
    expect(off.showParallel).toBe(false)
  })
})
