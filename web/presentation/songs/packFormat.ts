// How the language song packs are written: the file names in the pack
// repository (number, name, "VV", language, a four-digit number, the song
// number) and the plain-text song files, whose native-script lines often come
// with transliterated or translated copies that must not reach the screen.
import type { SongSection } from './songTypes'

export const PACK_LANGUAGES = ['Malayalam', 'Tamil', 'Hindi'] as const
export type PackLanguage = (typeof PACK_LANGUAGES)[number]

export function isPackLanguage(value: unknown): value is PackLanguage {
  return PACK_LANGUAGES.includes(value as PackLanguage)
}

/** One song of a pack's index. */
export interface LanguagePackSong {
  /** "lang-" + language in lower case + "-" + the file's song number. */
  id: string
  /** The Latin-script part of the name. */
  title: string
  /** The native-script part of the name, possibly empty. */
  nativeTitle: string
  language: PackLanguage
  /** The file's path in the repository, beginning "txt/". */
  filePath: string
}

/** Devanagari, Malayalam and Tamil letters. */
export const NATIVE_SCRIPT = /[\u0900-\u097F\u0D00-\u0D7F\u0B80-\u0BFF]/

const PACK_FILE = new RegExp(`^(\\d+)\\s+(.+?)\\s+VV\\s+(${PACK_LANGUAGES.join('|')})\\s+(\\d{4})\\s+(\\d+)$`)

export const PACK_FOLDER = 'txt/'

/** Whether a repository path is one of `language`'s song files (before it is parsed). */
export function isPackFileOf(path: string, language: PackLanguage): boolean {
  return path.startsWith(PACK_FOLDER) && path.includes(`VV ${language}`)
}

/** Splits a name at its first native-script letter, unless the name begins with one. */
export function splitNativeTitle(name: string): { title: string; nativeTitle: string } {
  const whole = name.trim()
  const at = whole.search(NATIVE_SCRIPT)
  if (at <= 0) return { title: whole, nativeTitle: '' }
  const title = whole.slice(0, at).trim()
  return { title: title || whole, nativeTitle: whole.slice(at).trim() }
}

/** Reads a pack file's path into its index entry; null when the name does not follow the pattern. */
export function parsePackPath(path: string): LanguagePackSong | null {
  let rest = path.startsWith(PACK_FOLDER) ? path.slice(PACK_FOLDER.length) : path
  if (rest.endsWith('.txt')) rest = rest.slice(0, -'.txt'.length)
  const match = PACK_FILE.exec(rest)
  if (!match) return null
  const [, , name, language, , songNumber] = match
  const { title, nativeTitle } = splitNativeTitle(name)
  return {
    id: `lang-${language.toLowerCase()}-${songNumber}`,
    title,
    nativeTitle,
    language: language as PackLanguage,
    filePath: path,
  }
}

function blocksOf(text: string): string[][] {
  const blocks: string[][] = []
  let current: string[] = []
  for (const raw of text.split('\n')) {
    const line = raw.trim()
    if (line === '') {
      if (current.length > 0) blocks.push(current)
      current = []
    } else {
      current.push(line)
    }
  }
  if (current.length > 0) blocks.push(current)
  return blocks
}

const VERSE_NUMBER = /^(\d+)\s/
const LEADING_NUMBER = /^\d+\s*/

/**
 * Turns a song file into sections: numbered blocks are verses (the first
 * block of each number wins), the first unnumbered block is the chorus and
 * later unnumbered blocks are left out. In a file with native-script lines
 * only those lines are kept. A file that yields nothing becomes one verse
 * holding the whole text, so a song never presents empty.
 */
export function parseSongFile(text: string): SongSection[] {
  const blocks = blocksOf(text)
  const native = blocks.some((block) => block.some((line) => NATIVE_SCRIPT.test(line)))
  const wanted = (line: string) => !native || NATIVE_SCRIPT.test(line)

  const sections: SongSection[] = []
  const seen = new Set<number>()
  let chorusTaken = false
  for (const block of blocks) {
    const numbered = VERSE_NUMBER.exec(block[0])
    if (numbered) {
      const n = Number(numbered[1])
      if (seen.has(n) || !block.some(wanted)) continue
      seen.add(n)
      const lines = block.map((line) => line.replace(LEADING_NUMBER, '')).filter((line) => line !== '' && wanted(line))
      if (lines.length > 0) sections.push({ type: 'verse', label: `Verse ${n}`, text: lines.join('\n') })
    } else if (!chorusTaken) {
      const lines = block.filter(wanted)
      if (lines.length > 0) {
        sections.push({ type: 'chorus', label: 'Chorus', text: lines.join('\n') })
        chorusTaken = true
      }
    }
  }
  if (sections.length === 0) return [{ type: 'verse', label: 'Verse 1', text: text.trim() }]
  return sections
}
