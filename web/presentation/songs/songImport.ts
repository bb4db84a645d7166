// Songs brought from other worship tools: OpenLyrics XML files and ChordPro
// files become custom songs. Only what is sung reaches the screen: chords,
// comments and layout directives are dropped, while verse, chorus and bridge
// sections keep their labels. A file that is neither format (or has no title
// or no lyrics) is refused with a message naming the file and the problem.
import type { SongFields } from './songsStore'
import type { SongSection, SongSectionType } from './songTypes'

export interface SongFile {
  name: string
  text: string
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

/** The sung text of a <lines> element: line breaks kept, chords and comments left out. */
function sungText(node: Node, out: string[]): void {
  for (const child of Array.from(node.childNodes)) {
    if (child.nodeType === 3 /* text */) {
      out.push((child.textContent ?? '').replace(/\s*\n\s*/g, ' '))
    } else if (child.nodeType === 1 /* element */) {
      const name = (child as Element).localName
      if (name === 'br') out.push('\n')
      else if (name === 'comment') continue
      // Chords are empty markers, or (in newer files) wrap the syllables they sit over.
      else sungText(child, out)
    }
  }
}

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
  for (const verse of childrenNamed(root, 'verse')) {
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
    sections.push({ type: kind.type, label, text })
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
      sections.push({ type: open.type, label, text: body })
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

export function readImportedSong(file: SongFile): SongFields {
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

/** The file chooser's filter: OpenLyrics and the usual ChordPro extensions. */
export const SONG_FILE_TYPES = '.xml,.cho,.chordpro,.chopro,.crd,.pro,.txt'
