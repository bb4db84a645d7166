// Chapters fetched from the web service, kept in memory for a few minutes.
// Oldest-inserted goes first when full (reads neither renew nor reorder), and
// every chapter is copied on the way in and out so callers may edit theirs.
import type { BibleChapter } from './bibleService'

interface Entry {
  fetchedAt: number
  chapter: BibleChapter
}

function copyChapter(chapter: BibleChapter): BibleChapter {
  return { book: chapter.book, chapter: chapter.chapter, verses: chapter.verses.map((verse) => ({ ...verse })) }
}

export class ChapterCache {
  // A Map keeps insertion order, and setting an existing key keeps its place.
  private entries = new Map<string, Entry>()

  constructor(
    private readonly maxEntries: number,
    private readonly ttlMs: number,
    private readonly now: () => number,
  ) {}

  /** "JHN|3|KJV": code and translation upper-cased, so letter case never splits an entry. */
  static key(book: string, chapter: number, translation: string): string {
    return `${book.toUpperCase()}|${chapter}|${translation.toUpperCase()}`
  }

  get size(): number {
    return this.entries.size
  }

  get(key: string): BibleChapter | undefined {
    const entry = this.entries.get(key)
    if (!entry) return undefined
    if (this.now() - entry.fetchedAt > this.ttlMs) {
      this.entries.delete(key)
      return undefined
    }
    return copyChapter(entry.chapter)
  }

  set(key: string, chapter: BibleChapter): void {
    while (this.entries.size >= this.maxEntries) {
      const oldest = this.entries.keys().next().value
      if (oldest === undefined) break
      this.entries.delete(oldest)
    }
    this.entries.set(key, { fetchedAt: this.now(), chapter: copyChapter(chapter) })
  }
}
