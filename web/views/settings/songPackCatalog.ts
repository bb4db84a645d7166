// The language song packs the settings screen offers, the languages listed as
// coming, and how a pack's songs are counted and searched on its card.
import type { PackLanguage, LanguagePackSong } from '../../presentation/songs/packFormat'
import type { PackStatus } from '../../presentation/songs/languageSongsStore'

export interface OfferedPack {
  language: PackLanguage
  nativeName: string
  /** The language's tag, so the native name is read in its own language. */
  languageTag: string
  scriptSample: string
  approximateSongs: number
  region: string
}

export const OFFERED_PACKS: readonly OfferedPack[] = [
  { language: 'Malayalam', nativeName: 'മലയാളം', languageTag: 'ml', scriptSample: 'മ', approximateSongs: 4472, region: 'Kerala · South India' },
  { language: 'Tamil', nativeName: 'தமிழ்', languageTag: 'ta', scriptSample: 'த', approximateSongs: 1925, region: 'Tamil Nadu · Sri Lanka' },
  { language: 'Hindi', nativeName: 'हिंदी', languageTag: 'hi', scriptSample: 'ह', approximateSongs: 1613, region: 'North India' },
]

export interface ComingLanguage {
  name: string
  nativeName: string
  source: string
  approximateSongs: number
}

export const COMING_LANGUAGES: readonly ComingLanguage[] = [
  { name: 'Telugu', nativeName: 'తెలుగు', source: 'VerseView', approximateSongs: 850 },
  { name: 'Kannada', nativeName: 'ಕನ್ನಡ', source: 'OpenSong', approximateSongs: 620 },
  { name: 'Marathi', nativeName: 'मराठी', source: 'OpenSong', approximateSongs: 540 },
  { name: 'Bengali', nativeName: 'বাংলা', source: 'OpenSong', approximateSongs: 480 },
  { name: 'Sinhala', nativeName: 'සිංහල', source: 'VerseView', approximateSongs: 390 },
  { name: 'Korean', nativeName: '한국어', source: 'SDA Hymnal', approximateSongs: 349 },
  { name: 'Spanish', nativeName: 'Español', source: 'Himnario Bautista', approximateSongs: 1200 },
  { name: 'Portuguese', nativeName: 'Português', source: 'Hinário CCB', approximateSongs: 1080 },
  { name: 'French', nativeName: 'Français', source: 'SDA Hymnal', approximateSongs: 695 },
  { name: 'Swahili', nativeName: 'Kiswahili', source: 'OpenSong', approximateSongs: 420 },
  { name: 'Tagalog', nativeName: 'Filipino', source: 'OpenSong', approximateSongs: 560 },
  { name: 'German', nativeName: 'Deutsch', source: 'Gesangbuch', approximateSongs: 900 },
]

/** Counts with thousands separators, the same on every machine ("4,472"). */
export function formatCount(count: number): string {
  return count.toLocaleString('en-US')
}

export function packStatusLabel(status: PackStatus): string {
  if (status === 'ready') return 'Enabled'
  if (status === 'downloading') return 'Downloading'
  if (status === 'error') return 'Failed'
  return 'Not installed'
}

/** The number shown on a card: the songs downloaded once ready, else the approximate size. */
export function packSongCount(pack: OfferedPack, status: PackStatus, downloaded: number): number {
  return status === 'ready' ? downloaded : pack.approximateSongs
}

export const UNSEARCHED_ROWS = 60
export const SEARCH_ROWS = 100

/** The first 60 songs without a search; else up to 100 whose title or native title holds it. */
export function visiblePackSongs(songs: readonly LanguagePackSong[], search: string): LanguagePackSong[] {
  const wanted = search.trim().toLowerCase()
  if (wanted === '') return songs.slice(0, UNSEARCHED_ROWS)
  const found: LanguagePackSong[] = []
  for (const song of songs) {
    if (song.title.toLowerCase().includes(wanted) || song.nativeTitle.toLowerCase().includes(wanted)) {
      found.push(song)
      if (found.length === SEARCH_ROWS) break
    }
  }
  return found
}
