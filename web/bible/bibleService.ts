// The one place screens get Scripture from. Inside the native host the local
// verse store answers first; whatever it cannot answer comes from the Bible
// text web service (chapters held for a while in the chapter cache) and, for
// the book list, from the built-in table. Word search covers the whole Bible:
// the local verse store, else the Orlavex server's search endpoint.
import bookTable from './bookTable.json'
import { ChapterCache } from './chapterCache'
import { apiBaseUrl, bibleApiBase } from '../core/config'
import { invoke as nativeInvoke } from '../core/native'
import { isNativeShell } from '../core/platform'

export interface BibleBook {
  /** Three-character upper-case code: "GEN", "1SA", "JHN". */
  shortName: string
  longName: string
  chapters: number
  testament: 'OT' | 'NT'
}

export interface BibleVerse {
  /** The book's display name as the source delivered it ("John"). */
  book: string
  chapter: number
  verse: number
  text: string
  /** Native records also carry the code and translation; passed through untouched. */
  bookShort?: string
  translation?: string
}

export interface BibleChapter {
  /** The book code exactly as the caller passed it. */
  book: string
  chapter: number
  verses: BibleVerse[]
}

export const DEFAULT_TRANSLATION = 'KJV'
export const CHAPTER_CACHE_TTL_MS = 180_000
export const CHAPTER_CACHE_MAX_ENTRIES = 80

/** The 66 books in canonical order; shared with the native host's own copy. */
export const BIBLE_BOOKS: readonly Readonly<BibleBook>[] = Object.freeze(
  (bookTable as BibleBook[]).map((book) => Object.freeze({ ...book })),
)

/** The web service names a book by its lower-case name with "+" between words ("song+of+solomon"). */
export function bookSlug(book: Pick<BibleBook, 'longName'>): string {
  return book.longName.toLowerCase().split(/\s+/).join('+')
}

const booksByCode = new Map(BIBLE_BOOKS.map((book) => [book.shortName, book]))

function builtInBook(code: string): Readonly<BibleBook> | undefined {
  return booksByCode.get(code.toUpperCase())
}

export function passageUrl(base: string, passage: string, translation: string): string {
  // The passage stays literal so "+" and ":" reach the service as written.
  return `${base}/${passage}?translation=${encodeURIComponent(translation.toLowerCase())}`
}

export class UnknownBookError extends Error {
  constructor(book: string) {
    super(`Unknown book: ${book}`)
    this.name = 'UnknownBookError'
  }
}

export class BibleServiceHttpError extends Error {
  constructor(readonly status: number) {
    super(`Bible text service error ${status}`)
    this.name = 'BibleServiceHttpError'
  }
}

interface WebVerse {
  book_name: string
  chapter: number
  verse: number
  text: string
}

export interface BibleServiceDeps {
  isNative: boolean
  invoke: <T>(command: string, args?: Record<string, unknown>) => Promise<T>
  fetch: typeof fetch
  now: () => number
  baseUrl: string
  /** The Orlavex server, whose search endpoint answers word searches outside the host. */
  searchBaseUrl: string
}

export interface BibleService {
  getBooks(): Promise<BibleBook[]>
  getChapter(book: string, chapter: number, translation?: string, signal?: AbortSignal): Promise<BibleChapter>
  getVerse(book: string, chapter: number, verse: number, translation?: string, signal?: AbortSignal): Promise<BibleVerse>
  search(query: string, translation?: string): Promise<BibleVerse[]>
  /** Whole-Bible word search; null when neither the host nor the server could answer. */
  searchWholeBible(query: string, translation?: string): Promise<BibleVerse[] | null>
}

export function searchUrl(base: string, query: string, translation: string): string {
  return `${base}/api/bible/search?query=${encodeURIComponent(query)}&translation=${encodeURIComponent(translation)}`
}

export function createBibleService(overrides: Partial<BibleServiceDeps> = {}): BibleService {
  const deps: BibleServiceDeps = {
    isNative: isNativeShell,
    invoke: nativeInvoke,
    fetch: (...args) => globalThis.fetch(...args),
    now: () => Date.now(),
    baseUrl: bibleApiBase,
    searchBaseUrl: apiBaseUrl,
    ...overrides,
  }
  const cache = new ChapterCache(CHAPTER_CACHE_MAX_ENTRIES, CHAPTER_CACHE_TTL_MS, deps.now)

  /** A native answer, or undefined when there is none (failures only select the fallback). */
  async function askNative<T>(command: string, args: Record<string, unknown>): Promise<T | undefined> {
    if (!deps.isNative) return undefined
    try {
      return await deps.invoke<T>(command, args)
    } catch {
      return undefined
    }
  }

  async function fetchPassage(passage: string, translation: string, signal?: AbortSignal): Promise<BibleVerse[]> {
    const response = await deps.fetch(passageUrl(deps.baseUrl, passage, translation), {
      method: 'GET',
      credentials: 'omit',
      signal,
    })
    if (!response.ok) throw new BibleServiceHttpError(response.status)
    const body = (await response.json()) as { verses?: WebVerse[] } | null
    const verses = Array.isArray(body?.verses) ? body.verses : []
    return verses.map((v) => ({
      book: v.book_name,
      chapter: v.chapter,
      verse: v.verse,
      text: typeof v.text === 'string' ? v.text.trim() : v.text,
    }))
  }

  async function searchWholeBible(query: string, translation = DEFAULT_TRANSLATION): Promise<BibleVerse[] | null> {
    const native = await askNative<BibleVerse[]>('search_verses', { query, translation })
    if (Array.isArray(native) && native.length > 0) return native
    // An empty local store (nothing imported yet) is no answer: the server may hold the text.
    const localAnswer = Array.isArray(native) ? native : null
    try {
      const response = await deps.fetch(searchUrl(deps.searchBaseUrl, query, translation), {
        method: 'GET',
        credentials: 'omit',
      })
      if (!response.ok) return localAnswer
      const body = (await response.json()) as { verses?: unknown } | null
      return Array.isArray(body?.verses) ? (body.verses as BibleVerse[]) : localAnswer
    } catch {
      return localAnswer
    }
  }

  return {
    async getBooks() {
      const native = await askNative<BibleBook[]>('get_book_list', {})
      if (Array.isArray(native) && native.length > 0) return native
      return BIBLE_BOOKS.map((book) => ({ ...book }))
    },

    async getChapter(book, chapter, translation = DEFAULT_TRANSLATION, signal) {
      const native = await askNative<BibleVerse[]>('get_chapter', { book, chapter, translation })
      if (Array.isArray(native) && native.length > 0) return { book, chapter, verses: native }

      const entry = builtInBook(book)
      if (!entry) throw new UnknownBookError(book)

      const key = ChapterCache.key(book, chapter, translation)
      const cached = cache.get(key)
      if (cached) return cached

      const slug = bookSlug(entry)
      const passage = entry.chapters === 1 ? slug : `${slug}+${chapter}`
      const verses = await fetchPassage(passage, translation, signal)
      const result: BibleChapter = { book, chapter, verses }
      cache.set(key, result)
      return result
    },

    async getVerse(book, chapter, verse, translation = DEFAULT_TRANSLATION, signal) {
      const native = await askNative<BibleVerse | null>('get_verse', { book, chapter, verse, translation })
      if (native !== undefined && native !== null) return native

      const entry = builtInBook(book)
      if (!entry) throw new UnknownBookError(book)

      // One-chapter books keep the chapter here: the service reads "jude+1:3" as a verse.
      const verses = await fetchPassage(`${bookSlug(entry)}+${chapter}:${verse}`, translation, signal)
      if (verses.length === 0) throw new Error(`Verse not found: ${book} ${chapter}:${verse}`)
      return verses[0]
    },

    async search(query, translation = DEFAULT_TRANSLATION) {
      return (await searchWholeBible(query, translation)) ?? []
    },

    searchWholeBible,
  }
}

/** The service of this window. */
export const bibleService: BibleService = createBibleService()
