// The lyrics of pack songs already fetched, per language, kept across
// restarts. A pack holds thousands of songs but a church sings a few dozen,
// so only the latest 150 are kept: the oldest fetched goes first.
import { SONG_SECTION_TYPES, type SongSection, type SongSectionType } from './songTypes'

export const MAX_CACHED_PACK_SONGS = 150

function readSection(value: unknown): SongSection | null {
  if (value === null || typeof value !== 'object') return null
  const { type, label, text } = value as Record<string, unknown>
  if (typeof text !== 'string') return null
  return {
    type: SONG_SECTION_TYPES.includes(type as SongSectionType) ? (type as SongSectionType) : 'verse',
    label: typeof label === 'string' ? label : '',
    text,
  }
}

/** Reads a stored cache (anything at all); entries that are not section lists are dropped. */
export function readPackSongCache(stored: unknown): Map<string, SongSection[]> {
  const cache = new Map<string, SongSection[]>()
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return cache
  for (const [id, sections] of Object.entries(stored as Record<string, unknown>)) {
    if (!Array.isArray(sections)) continue
    cache.set(id, sections.map(readSection).filter((section): section is SongSection => section !== null))
  }
  return cache
}

/** Adds a song, first dropping the oldest entries while the cache is full. */
export function cacheSong(cache: Map<string, SongSection[]>, id: string, sections: SongSection[]): void {
  if (!cache.has(id)) {
    while (cache.size >= MAX_CACHED_PACK_SONGS) {
      const oldest = cache.keys().next().value as string
      cache.delete(oldest)
    }
  }
  cache.set(id, sections)
}

/** The form written to storage: an object in insertion order, oldest first. */
export function packSongCacheRecord(cache: Map<string, SongSection[]>): Record<string, SongSection[]> {
  return Object.fromEntries(cache)
}
