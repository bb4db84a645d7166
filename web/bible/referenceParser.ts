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

// Short forms people type that no book name starts with. They are read only
// after every other rule found nothing, so a prefix that names a book
// ("Jo" is Joshua, "Jud" is Jude by its code) keeps its meaning.
const ABBREVIATIONS: Record<string, string> = {
  gn: 'GEN', ex: 'EXO', exod: 'EXO', lv: 'LEV', nm: 'NUM', nb: 'NUM', dt: 'DEU', jsh: 'JOS', jg: 'JDG', jdgs: 'JDG',
  rth: 'RUT', '1sm': '1SA', '2sm': '2SA', '1kgs': '1KI', '2kgs': '2KI', '1kg': '1KI', '2kg': '2KI',
  '1chr': '1CH', '2chr': '2CH', jb: 'JOB', pss: 'PSA', psm: 'PSA', prv: 'PRO', qoh: 'ECC', sos: 'SNG',
  sg: 'SNG', jr: 'JER', lm: 'LAM', dn: 'DAN', hs: 'HOS', jl: 'JOL', jnh: 'JON', mc: 'MIC', hb: 'HAB',
  zp: 'ZEP', hg: 'HAG', zc: 'ZEC', ml: 'MAL',
  mt: 'MAT', mk: 'MRK', mr: 'MRK', lk: 'LUK', jn: 'JHN', rm: 'ROM', gl: 'GAL', php: 'PHP', pp: 'PHP',
  '1thess': '1TH', '2thess': '2TH', '1tm': '1TI', '2tm': '2TI', tt: 'TIT', phlm: 'PHM', jm: 'JAS',
  '1pt': '1PE', '2pt': '2PE', '1jn': '1JN', '2jn': '2JN', '3jn': '3JN', jd: 'JUD', rv: 'REV',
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
  const abbreviation = ABBREVIATIONS[wanted]
  if (abbreviation && books.some((book) => book.shortName === abbreviation)) return abbreviation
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
