// Songs brought from other worship tools: OpenLyrics XML files and ChordPro
// files become custom songs. Only what is sung reaches the screen: chords,
// comments and layout directives are dropped, while verse, chorus and bridge
// sections keep their labels. A file that is neither format (or has no title
// or no lyrics) is refused with a message naming the file and the problem, and
// so is one too large to be a song: a song file is a few kilobytes, and a
// huge one turned into thousands of sections froze the song editor.
import { plural } from '../../components/plural'
import type { SongFields } from './songsStore'
import type { SongSection, SongSectionType } from './songTypes'

/** The largest song file read, in bytes: many times any real song, OpenLyrics translations included. */
export const MAX_SONG_FILE_BYTES = 200_000
/** The most sections one song may have; the song editor stays quick with this many. */
export const MAX_SONG_SECTIONS = 100

export interface SongFile {
  name: string
  text: string
  /** The file's size in bytes, when known before reading it. */
  size?: number
}

export interface ImportOutcome {
  songs: SongFields[]
  /** One message per refused file: its name and what is wrong with it. */
  errors: string[]
}

/** A problem with one file's content; the importer adds the file's name. */
class ImportProblem extends Error {}

function numbered(base: string, type: SongSectionType, n: number | null, sections: readonly SongSection[]): string {
  if (n !== null) return `${base} ${n}`
  if (type === 'verse') return `${base} ${sections.filter((section) => section.type === 'verse').length + 1}`
  return base
}

/** Adds a section, refusing the song as soon as it has more than a song can. */
function addSection(sections: SongSection[], section: SongSection): void {
  if (sections.length >= MAX_SONG_SECTIONS) {
    throw new ImportProblem(`it has more than ${MAX_SONG_SECTIONS} sections; a song can have at most ${MAX_SONG_SECTIONS}`)
  }
  sections.push(section)
}

function tidyLines(lines: readonly string[]): string {
  return lines
    .map((line) => line.replace(/[ \t]+/g, ' ').trim())
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim()
}

// --- OpenLyrics ------------------------------------------------------------

const OPENLYRICS_KINDS: Record<string, { type: SongSectionType; label: string }> = {
  v: { type: 'verse', label: 'Verse' },
  c: { type: 'chorus', label: 'Chorus' },
  b: { type: 'bridge', label: 'Bridge' },
  p: { type: 'chorus', label: 'Pre-Chorus' },
  i: { type: 'intro', label: 'Intro' },
  e: { type: 'outro', label: 'Ending' },
  o: { type: 'verse', label: 'Other' },
}

const childrenNamed = (parent: Element | Document, name: string): Element[] =>
  Array.from(parent.getElementsByTagName('*')).filter((element) => element.localName === name)

/**
 * The sung text of a <lines> element: line breaks kept, chords and comments
 * left out. Newer files break lines with <br/>; older ones hold each line in
 * a <line> element of its own.
 */
function sungText(node: Node, out: string[]): void {
  for (const child of Array.from(node.childNodes)) {
    if (child.nodeType === 3 /* text */) {
      out.push((child.textContent ?? '').replace(/\s*\n\s*/g, ' '))
    } else if (child.nodeType === 1 /* element */) {
      const name = (child as Element).localName
      if (name === 'br') out.push('\n')
      else if (name === 'comment') continue
      else if (name === 'line') {
        sungText(child, out)
        out.push('\n')
      }
      // Chords are empty markers, or (in newer files) wrap the syllables they sit over.
      else sungText(child, out)
    }
  }
}

/**
 * The language a verse is written in. A song may hold each verse again in
 * other languages (and transliterations); the library keeps one language,
 * that of the song's first verse, so a translation never becomes a second
 * "Verse 1".
 */
const verseLanguage = (verse: Element) => `${verse.getAttribute('lang') ?? ''}|${verse.getAttribute('translit') ?? ''}`

export function parseOpenLyrics(xml: string): SongFields {
  let doc: Document
  try {
    doc = new DOMParser().parseFromString(xml, 'application/xml')
  } catch {
    throw new ImportProblem('the XML could not be read')
  }
  const root = doc.documentElement
  if (!root || childrenNamed(doc, 'parsererror').length > 0 || root.localName === 'parsererror') {
    throw new ImportProblem('the XML is not well formed')
  }
  if (root.localName !== 'song') throw new ImportProblem('it is XML but not an OpenLyrics song (no <song> element)')
  const title = childrenNamed(root, 'title')
    .map((element) => (element.textContent ?? '').trim())
    .find((text) => text !== '')
  if (!title) throw new ImportProblem('the song has no title')
  const author = childrenNamed(root, 'author')
    .map((element) => (element.textContent ?? '').trim())
    .filter((text) => text !== '')
    .join(', ')
  const released = Number.parseInt(childrenNamed(root, 'released')[0]?.textContent?.trim() ?? '', 10)

  const sections: SongSection[] = []
  const verses = childrenNamed(root, 'verse')
  const language = verses.length > 0 ? verseLanguage(verses[0]) : ''
  for (const verse of verses) {
    // Verses without a language go with any; others only with the first verse's.
    if (verse.hasAttribute('lang') && verseLanguage(verse) !== language) continue
    const name = (verse.getAttribute('name') ?? 'v').trim().toLowerCase()
    const kind = OPENLYRICS_KINDS[name[0]] ?? OPENLYRICS_KINDS.v
    const digits = /(\d+)/.exec(name)
    const n = digits ? Number(digits[1]) : null
    const parts = childrenNamed(verse, 'lines').map((lines) => {
      const out: string[] = []
      sungText(lines, out)
      return tidyLines(out.join('').split('\n'))
    })
    const text = parts.filter((part) => part !== '').join('\n')
    if (text === '') continue
    const label = kind.type === 'verse' && kind.label === 'Verse' ? numbered('Verse', 'verse', n, sections) : n !== null && n > 1 ? `${kind.label} ${n}` : kind.label
    addSection(sections, { type: kind.type, label, text })
  }
  if (sections.length === 0) throw new ImportProblem('the song has no lyrics')
  const song: SongFields = { title, sections }
  if (author) song.author = author
  if (Number.isInteger(released) && released > 0) song.year = released
  return song
}

// --- ChordPro --------------------------------------------------------------

const SECTION_STARTS: Record<string, SongSectionType> = {
  start_of_verse: 'verse',
  sov: 'verse',
  start_of_chorus: 'chorus',
  soc: 'chorus',
  start_of_bridge: 'bridge',
  sob: 'bridge',
}
const SECTION_LABELS: Record<SongSectionType, string> = { verse: 'Verse', chorus: 'Chorus', bridge: 'Bridge', intro: 'Intro', outro: 'Outro' }
const SECTION_ENDS = new Set(['end_of_verse', 'eov', 'end_of_chorus', 'eoc', 'end_of_bridge', 'eob'])
/** Blocks that hold no sung words (guitar tablature, chord grids). */
const SKIPPED_BLOCKS: Record<string, string[]> = {
  start_of_tab: ['end_of_tab', 'eot'],
  sot: ['end_of_tab', 'eot'],
  start_of_grid: ['end_of_grid', 'eog'],
  sog: ['end_of_grid', 'eog'],
}

const DIRECTIVE = /^\{\s*([A-Za-z_]+)(?:-[^\s:}]+)?\s*(?::\s*(.*?))?\s*\}$/

export function parseChordPro(text: string): SongFields {
  const lines = text.replace(/^\uFEFF/, '').split(/\r\n|\r|\n/)
  let title = ''
  const authors: string[] = []
  let year: number | undefined
  let sawChordProMarkup = false
  const sections: SongSection[] = []
  let open: { type: SongSectionType; label: string | null; lines: string[] } | null = null
  let explicit = false
  let skipUntil: string[] | null = null

  const close = () => {
    if (!open) return
    const body = tidyLines(open.lines)
    if (body !== '') {
      const label = open.label || numbered(SECTION_LABELS[open.type], open.type, null, sections)
      addSection(sections, { type: open.type, label, text: body })
    }
    open = null
    explicit = false
  }

  for (const raw of lines) {
    const line = raw.trim()
    if (line.startsWith('#')) continue
    const directive = DIRECTIVE.exec(line)
    if (directive) {
      sawChordProMarkup = true
      const name = directive[1].toLowerCase()
      const value = (directive[2] ?? '').trim()
      if (skipUntil) {
        if (skipUntil.includes(name)) skipUntil = null
        continue
      }
      if (name === 'title' || name === 't') title ||= value
      else if (['artist', 'composer', 'lyricist', 'subtitle', 'st'].includes(name) && value) authors.push(value)
      else if (name === 'year') {
        const n = Number.parseInt(value, 10)
        if (Number.isInteger(n) && n > 0) year = n
      } else if (name in SECTION_STARTS) {
        close()
        open = { type: SECTION_STARTS[name], label: value || null, lines: [] }
        explicit = true
      } else if (SECTION_ENDS.has(name)) close()
      else if (name in SKIPPED_BLOCKS) skipUntil = SKIPPED_BLOCKS[name]
      // Comments, chord definitions, layout and "repeat the chorus here" carry nothing to project.
      continue
    }
    if (skipUntil) continue
    if (line === '') {
      // Outside marked sections, a blank line ends a verse.
      if (!explicit) close()
      else open?.lines.push('')
      continue
    }
    const sung = line.replace(/\[[^\]]*\]/g, () => {
      sawChordProMarkup = true
      return ''
    })
    if (!open) open = { type: 'verse', label: null, lines: [] }
    open.lines.push(sung)
  }
  close()

  if (!sawChordProMarkup) throw new ImportProblem('it is neither an OpenLyrics nor a ChordPro file')
  if (title === '') throw new ImportProblem('the song has no {title} directive')
  if (sections.length === 0) throw new ImportProblem('the song has no lyrics')
  const song: SongFields = { title, sections }
  const author = [...new Set(authors)].join(', ')
  if (author) song.author = author
  if (year !== undefined) song.year = year
  return song
}

// --- Both ------------------------------------------------------------------

const kilobytes = (bytes: number) => `${Math.ceil(bytes / 1000).toLocaleString('en')} KB`

function byteLength(text: string): number {
  // Every character is one to three bytes: the exact count is needed only near the limit.
  if (text.length * 3 <= MAX_SONG_FILE_BYTES) return text.length
  return new TextEncoder().encode(text).length
}

export function readImportedSong(file: SongFile): SongFields {
  const size = file.size ?? byteLength(file.text)
  if (size > MAX_SONG_FILE_BYTES) {
    throw new ImportProblem(`it is ${kilobytes(size)}, too large for a song file (at most ${kilobytes(MAX_SONG_FILE_BYTES)})`)
  }
  const text = file.text.replace(/^\uFEFF/, '')
  if (text.includes('\u0000')) throw new ImportProblem('it is a binary file, not song text')
  return text.trimStart().startsWith('<') ? parseOpenLyrics(text) : parseChordPro(text)
}

/** Reads every file; good ones become songs, each bad one an error naming it. */
export function importSongFiles(files: readonly SongFile[]): ImportOutcome {
  const outcome: ImportOutcome = { songs: [], errors: [] }
  for (const file of files) {
    try {
      outcome.songs.push(readImportedSong(file))
    } catch (failure) {
      const problem = failure instanceof ImportProblem ? failure.message : 'it could not be read'
      outcome.errors.push(`${file.name}: ${problem}.`)
    }
  }
  return outcome
}

/**
 * Reads the chosen files for `importSongFiles`. A file over the size limit is
 * not read at all (it is refused by its size); one that cannot be read is
 * refused as binary.
 */
export function readSongFiles(files: readonly File[]): Promise<SongFile[]> {
  return Promise.all(
    files.map(async (file) => ({
      name: file.name,
      size: file.size,
      text: file.size > MAX_SONG_FILE_BYTES ? '' : await file.text().catch(() => '\u0000'),
    })),
  )
}

/** The toast for what an import added: the song's title, or how many songs. */
export function importedSummary(songs: readonly Pick<SongFields, 'title'>[]): string {
  return `${songs.length === 1 ? songs[0].title : plural(songs.length, 'song', 'songs')} added to the library.`
}

/** The file chooser's filter: OpenLyrics and the usual ChordPro extensions. */
export const SONG_FILE_TYPES = '.xml,.cho,.chordpro,.chopro,.crd,.pro,.txt'
