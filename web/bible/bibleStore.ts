// Store "bible": the reader's books, open chapter and search. Chapter loads
// are last-wins: a new load aborts the request of the one before it, and
// whatever an older load brings back (a native answer or a cache hit cannot
// be stopped) is dropped. The store also keeps each user's last place and the
// second translation of the side-by-side view.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { BIBLE_BOOKS, bibleService, type BibleBook, type BibleChapter, type BibleVerse } from './bibleService'
import { translationApiCode, useBiblePreferencesStore } from './biblePreferencesStore'
import { readLastPlace, writeLastPlace } from './lastPlace'
import { readerFailureMessage, searchFailureMessage } from './readerFailures'
import { parseReference } from './referenceParser'
import { useVerseAnnotationsStore } from './verseAnnotationsStore'
import { failureMessage } from '../core/http/apiErrors'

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
  const annotations = useVerseAnnotationsStore()

  const books = ref<BibleBook[]>([])
  const currentChapter = ref<BibleChapter | null>(null)
  const searchResults = ref<BibleVerse[]>([])
  const selectedBook = ref('GEN')
  const selectedChapter = ref(1)
  const selectedVerse = ref<number | null>(null)
  /** The verse at the top of the page as last stored, null at the chapter's top. */
  const verseInView = ref<number | null>(null)
  const searchQuery = ref('')
  const isLoadingBooks = ref(false)
  const isLoadingChapter = ref(false)
  const isLoadingSearch = ref(false)
  const booksError = ref<string | null>(null)
  const chapterError = ref<string | null>(null)
  const searchError = ref<string | null>(null)
  /** The same chapter in the parallel translation, while the side-by-side view is on. */
  const parallelChapter = ref<BibleChapter | null>(null)
  const parallelError = ref<string | null>(null)
  const showParallel = ref(false)

  const currentBook = computed(() => books.value.find((book) => book.shortName === selectedBook.value) ?? null)

  let loadCounter = 0
  let chapterController: AbortController | null = null

  const translation = () => translationApiCode(preferences.defaultTranslationId)
  const bookName = (code: string) =>
    (books.value.length > 0 ? books.value : BIBLE_BOOKS).find((b) => b.shortName === code)?.longName ?? code

  function remember(verse: number | null): void {
    verseInView.value = verse
    writeLastPlace(annotations.scopeUserId, {
      translationId: preferences.defaultTranslationId,
      book: selectedBook.value,
      chapter: selectedChapter.value,
      verse,
      sideBySide: showParallel.value,
    })
  }

  /** Opens where the signed-in user stopped, or Genesis 1 the first time. */
  async function openLastPlace(): Promise<void> {
    const place = readLastPlace(annotations.scopeUserId)
    if (!place) return loadChapter('GEN', 1)
    if (place.sideBySide && preferences.parallelTranslationId) showParallel.value = true
    // The translation is the device's default: a change made in Settings since
    // the place was stored must win over the translation read at that time.
    await loadChapter(place.book, place.chapter)
    if (place.verse !== null && selectedBook.value === place.book && selectedChapter.value === place.chapter) {
      selectedVerse.value = place.verse
      // Loading the chapter stored its top; the place stays the verse until the page scrolls.
      remember(place.verse)
    }
  }

  /** The verse at the top of the page changed while reading. */
  function rememberVerseInView(verse: number | null): void {
    if (currentChapter.value) remember(verse)
  }

  /** Reads on in another installed translation from the same place. */
  async function setTranslation(id: string): Promise<void> {
    preferences.setDefaultTranslation(id)
    await loadChapter(selectedBook.value, selectedChapter.value)
  }

  async function loadParallel(book: string, chapter: number, token: number): Promise<void> {
    const id = preferences.parallelTranslationId
    if (!showParallel.value || !id) {
      parallelChapter.value = null
      parallelError.value = null
      return
    }
    const code = translationApiCode(id)
    try {
      const result = await bibleService.getChapter(book, chapter, code)
      if (token === loadCounter) {
        parallelChapter.value = result
        parallelError.value = null
      }
    } catch (error) {
      if (token !== loadCounter) return
      parallelChapter.value = null
      parallelError.value = readerFailureMessage(error, `${bookName(book)} ${chapter} (${code})`)
    }
  }

  async function setParallel(on: boolean): Promise<void> {
    showParallel.value = on
    if (currentChapter.value) remember(verseInView.value)
    await loadParallel(selectedBook.value, selectedChapter.value, loadCounter)
  }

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

    const code = translation()
    try {
      const result = await bibleService.getChapter(book, chapter, code, controller.signal)
      if (token === loadCounter) {
        currentChapter.value = result
        remember(null)
        void loadParallel(book, chapter, token)
      }
    } catch (error) {
      if (token !== loadCounter || controller.signal.aborted || isAbortError(error)) return
      chapterError.value = readerFailureMessage(error, `${bookName(book)} ${chapter} (${code})`)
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
      // The whole Bible: the host's verse store, else the server. Null when neither answered.
      const hits = await bibleService.searchWholeBible(query, code)
      if (hits && hits.length > 0) {
        searchResults.value = hits
        return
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

      // Searched everywhere and found nothing: the panel says so for the query.
      if (hits) {
        searchResults.value = []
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
      searchError.value = searchFailureMessage(error)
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
    verseInView,
    searchQuery,
    isLoadingBooks,
    isLoadingChapter,
    isLoadingSearch,
    booksError,
    chapterError,
    searchError,
    currentBook,
    parallelChapter,
    parallelError,
    showParallel,
    loadBooks,
    openLastPlace,
    rememberVerseInView,
    setTranslation,
    setParallel,
    loadChapter,
    search,
    selectVerse,
  }
})
