// Reads what people type into the reader's search box as a Bible reference:
// "John 3:16", "1 sa 17", "Ps 23". Book parts resolve against a book list in
// canonical order, so an ambiguous start ("Jo") takes the first book.
import type { BibleBook } from './bibleService'

export interface BibleReference {
  book: string
  chapter: number
  verse?: number
}

type BookEntry = Pick<BibleBook, 'shortName' | 'longName' | 'chapters'>

const ALIASES: Record<string, string> = {
  psalm: 'PSA',
  psalms: 'PSA',
  ps: 'PSA',
  songofsolomon: 'SNG',
  songofsongs: 'SNG',
  canticles: 'SNG',
}

const normalise = (text: string) => text.toLowerCase().replace(/[^a-z0-9]/g, '')

/** The code of the book a typed name means, or null. */
export function resolveBookCode(part: string, books: readonly BookEntry[]): string | null {
  const asCode = part.toUpperCase().replace(/[^\p{L}\p{N}]/gu, '')
  if (asCode.length > 0 && asCode.length <= 4) {
    const exact = books.find((book) => book.shortName === asCode)
    if (exact) return exact.shortName
  }

  const wanted = normalise(part)
  // Nothing left to compare ("…", "?") would otherwise match the first book.
  if (wanted === '') return null

  const alias = ALIASES[wanted]
  if (alias && books.some((book) => book.shortName === alias)) return alias

  for (const book of books) {
    const name = normalise(book.longName)
    if (name === wanted || name.startsWith(wanted) || wanted.startsWith(name) || normalise(book.shortName) === wanted) {
      return book.shortName
    }
  }
  return null
}

const WITH_VERSE = /^(.+?)\s+(\d{1,3})\s*:\s*(\d{1,3})\s*$/
const CHAPTER_ONLY = /^(.+?)\s+(\d{1,3})\s*$/

/** A reference with a chapter (and perhaps a verse), or null for anything else, ranges included. */
export function parseReference(text: string, books: readonly BookEntry[]): BibleReference | null {
  const trimmed = text.trim()
  if (trimmed === '' || books.length === 0) return null

  const withVerse = WITH_VERSE.exec(trimmed)
  const match = withVerse ?? (trimmed.includes(':') ? null : CHAPTER_ONLY.exec(trimmed))
  if (!match) return null

  const code = resolveBookCode(match[1], books)
  if (!code) return null
  const chapter = Number(match[2])
  const book = books.find((entry) => entry.shortName === code)
  if (!book || chapter > book.chapters) return null
  return withVerse ? { book: code, chapter, verse: Number(match[3]) } : { book: code, chapter }
}
