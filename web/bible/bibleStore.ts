// Store "bible": the reader's books, open chapter and search. Chapter loads
// are last-wins: a new load aborts the request of the one before it, and
// whatever an older load brings back (a native answer or a cache hit cannot
// be stopped) is dropped.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { BIBLE_BOOKS, bibleService, type BibleBook, type BibleChapter, type BibleVerse } from './bibleService'
import { translationApiCode, useBiblePreferencesStore } from './biblePreferencesStore'
import { parseReference } from './referenceParser'
import { failureMessage } from '../core/http/apiErrors'
import { isNativeShell } from '../core/platform'

export const VERSE_NOT_FOUND_MESSAGE =
  'That verse could not be found. Check the book, chapter, and verse for your translation.'
export const NO_MATCHES_IN_CHAPTER_MESSAGE =
  'No matches in this chapter. Try a reference like John 3:16, or different wording.'
export const NOTHING_TO_SEARCH_MESSAGE =
  'Enter a verse reference (for example John 3:16) or open a chapter to search its text.'

function isAbortError(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError'
}

export const useBibleStore = defineStore('bible', () => {
  const preferences = useBiblePreferencesStore()

  const books = ref<BibleBook[]>([])
  const currentChapter = ref<BibleChapter | null>(null)
  const searchResults = ref<BibleVerse[]>([])
  const selectedBook = ref('GEN')
  const selectedChapter = ref(1)
  const selectedVerse = ref<number | null>(null)
  const searchQuery = ref('')
  const isLoadingBooks = ref(false)
  const isLoadingChapter = ref(false)
  const isLoadingSearch = ref(false)
  const booksError = ref<string | null>(null)
  const chapterError = ref<string | null>(null)
  const searchError = ref<string | null>(null)

  const currentBook = computed(() => books.value.find((book) => book.shortName === selectedBook.value) ?? null)

  let loadCounter = 0
  let chapterController: AbortController | null = null

  const translation = () => translationApiCode(preferences.defaultTranslationId)

  async function loadBooks(): Promise<void> {
    if (books.value.length > 0) return
    isLoadingBooks.value = true
    booksError.value = null
    try {
      books.value = await bibleService.getBooks()
    } catch (error) {
      booksError.value = failureMessage(error, 'Failed to load Bible books.')
      throw error
    } finally {
      isLoadingBooks.value = false
    }
  }

  async function loadChapter(book: string, chapter: number): Promise<void> {
    const token = ++loadCounter
    chapterController?.abort()
    const controller = new AbortController()
    chapterController = controller

    selectedBook.value = book
    selectedChapter.value = chapter
    selectedVerse.value = null
    isLoadingChapter.value = true
    chapterError.value = null

    try {
      const result = await bibleService.getChapter(book, chapter, translation(), controller.signal)
      if (token === loadCounter) currentChapter.value = result
    } catch (error) {
      if (token !== loadCounter || controller.signal.aborted || isAbortError(error)) return
      chapterError.value = failureMessage(error, `Failed to load ${book} ${chapter}.`)
      throw error
    } finally {
      if (token === loadCounter) {
        isLoadingChapter.value = false
        chapterController = null
      }
    }
  }

  async function search(query: string): Promise<void> {
    searchQuery.value = query
    const text = query.trim()
    if (text === '') {
      searchResults.value = []
      searchError.value = null
      return
    }
    isLoadingSearch.value = true
    searchError.value = null
    const code = translation()
    try {
      if (isNativeShell) {
        const hits = await bibleService.search(query, code)
        if (hits.length > 0) {
          searchResults.value = hits
          return
        }
      }

      const reference = parseReference(text, books.value.length > 0 ? books.value : BIBLE_BOOKS)
      if (reference?.verse !== undefined) {
        try {
          searchResults.value = [await bibleService.getVerse(reference.book, reference.chapter, reference.verse, code)]
        } catch {
          searchResults.value = []
          searchError.value = VERSE_NOT_FOUND_MESSAGE
        }
        return
      }
      if (reference) {
        searchResults.value = (await bibleService.getChapter(reference.book, reference.chapter, code)).verses
        return
      }

      const chapterOpen = currentChapter.value
      if (chapterOpen) {
        const needle = text.toLowerCase()
        searchResults.value = chapterOpen.verses.filter((verse) => verse.text.toLowerCase().includes(needle))
        if (searchResults.value.length === 0) searchError.value = NO_MATCHES_IN_CHAPTER_MESSAGE
        return
      }
      searchResults.value = []
      searchError.value = NOTHING_TO_SEARCH_MESSAGE
    } catch (error) {
      searchResults.value = []
      searchError.value = failureMessage(error, 'Search failed. Please try again.')
    } finally {
      isLoadingSearch.value = false
    }
  }

  function selectVerse(verse: number | null): void {
    selectedVerse.value = verse
  }

  return {
    books,
    currentChapter,
    searchResults,
    selectedBook,
    selectedChapter,
    selectedVerse,
    searchQuery,
    isLoadingBooks,
    isLoadingChapter,
    isLoadingSearch,
    booksError,
    chapterError,
    searchError,
    currentBook,
    loadBooks,
    loadChapter,
    search,
    selectVerse,
  }
})
