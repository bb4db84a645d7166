// The references a preacher types into the notation editor. Slides take a
// verse in either the code form printed in plans ("JHN.3.16") or the form
// people write ("John 3:16", "1 John 4:8", "1john 4:8"); verse notes keep the
// code form, with or without a verse.
import type { BibleBook } from '../../bible/bibleService'

export interface VerseLocation {
  code: string
  longName: string
  chapter: number
  verse: number
}

const CODE_FORM = /^([1-3]?[A-Za-z]{2,4})\.(\d+)\.(\d+)$/
const NAME_FORM = /^(.+?)\s+(\d+):(\d+)$/
const NOTE_REFERENCE = /^[1-3]?[A-Za-z]{2,4}\.\d+(\.\d+)?$/

function bookByName(name: string, books: readonly Pick<BibleBook, 'shortName' | 'longName'>[]) {
  const wanted = name.replace(/\s+/g, ' ').trim().toLowerCase()
  const squeezed = wanted.replace(/ /g, '')
  return books.find((book) => {
    const long = book.longName.toLowerCase()
    return long === wanted || long.replace(/ /g, '') === squeezed || book.shortName.toLowerCase() === wanted
  })
}

/** The verse a typed reference names, or null when it is in neither form or names no book. */
export function parseVerseInput(input: string, books: readonly Pick<BibleBook, 'shortName' | 'longName'>[]): VerseLocation | null {
  const text = input.trim()
  const code = CODE_FORM.exec(text)
  const name = code ? null : NAME_FORM.exec(text)
  const match = code ?? name
  if (!match) return null
  const book = code
    ? books.find((item) => item.shortName.toUpperCase() === code[1].toUpperCase())
    : bookByName(match[1], books)
  if (!book) return null
  return { code: book.shortName, longName: book.longName, chapter: Number(match[2]), verse: Number(match[3]) }
}

/** Whether a verse note's reference is in the stored form BOOK.CHAPTER or BOOK.CHAPTER.VERSE. */
export function isNoteReference(reference: string): boolean {
  return NOTE_REFERENCE.test(reference.trim())
}

/** Tags typed as "faith, grace": split at commas, trimmed, empty ones dropped. */
export function splitTags(text: string): string[] {
  return text
    .split(',')
    .map((tag) => tag.trim())
    .filter((tag) => tag !== '')
}

/** What the note dialog hands back when it is saved. */
export interface NoteFormResult {
  verseRef: string
  content: string
  tags: string[]
  isShared: boolean
}
