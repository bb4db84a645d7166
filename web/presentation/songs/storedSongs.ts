// Reading custom songs and edits of built-in hymns back from local storage.
// Whatever another version of the app (or a hand edit) left there is repaired
// field by field where it can be and dropped where it cannot; nothing is
// reported, because a broken entry must never keep the library from opening.
import { isBuiltInSongId } from './builtInSongs'
import { SONG_SECTION_TYPES, type Song, type SongSection, type SongSectionType } from './songTypes'

export const CUSTOM_SONGS_KEY = 'orlavex:custom-songs'
export const SONG_EDITS_KEY = 'orlavex:song-edits'
export const CUSTOM_ID_PREFIX = 'custom-'

/** The user's version of a built-in hymn. */
export interface SongEdit {
  title: string
  author?: string
  year?: number
  sections: SongSection[]
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value)

function readSections(value: unknown): SongSection[] {
  if (!Array.isArray(value)) return []
  const sections: SongSection[] = []
  for (const entry of value) {
    if (!isObject(entry) || typeof entry.text !== 'string' || entry.text.trim() === '') continue
    const label = typeof entry.label === 'string' ? entry.label.trim() : ''
    sections.push({
      type: SONG_SECTION_TYPES.includes(entry.type as SongSectionType) ? (entry.type as SongSectionType) : 'verse',
      label: label || 'Verse',
      text: entry.text.trim(),
    })
  }
  return sections
}

/** A stored song's common fields, or null when it has no title or no lyrics. */
export function readStoredSong(value: unknown): SongEdit | null {
  if (!isObject(value)) return null
  const title = typeof value.title === 'string' ? value.title.trim() : ''
  if (title === '') return null
  const sections = readSections(value.sections)
  if (sections.length === 0) return null
  const song: SongEdit = { title, sections }
  const author = typeof value.author === 'string' ? value.author.trim() : ''
  if (author) song.author = author
  if (typeof value.year === 'number' && Number.isInteger(value.year) && value.year > 0) song.year = value.year
  return song
}

export function readCustomSongs(stored: unknown): Song[] {
  if (!Array.isArray(stored)) return []
  const songs: Song[] = []
  for (const value of stored) {
    if (!isObject(value) || typeof value.id !== 'string' || !value.id.startsWith(CUSTOM_ID_PREFIX)) continue
    const song = readStoredSong(value)
    if (song) songs.push({ id: value.id, ...song, isCustom: true })
  }
  return songs
}

export function readSongEdits(stored: unknown): Record<string, SongEdit> {
  const edits: Record<string, SongEdit> = {}
  if (!isObject(stored)) return edits
  for (const [id, value] of Object.entries(stored)) {
    if (!isBuiltInSongId(id)) continue
    const edit = readStoredSong(value)
    if (edit) edits[id] = edit
  }
  return edits
}
