// The song library's records, shared by the song stores, the editor and the
// presenter's song slides.

export const SONG_SECTION_TYPES = ['verse', 'chorus', 'bridge', 'intro', 'outro'] as const
export type SongSectionType = (typeof SONG_SECTION_TYPES)[number]

export interface SongSection {
  type: SongSectionType
  /** Shown above the lyrics on screen, e.g. "Verse 1". */
  label: string
  /** Lyrics, lines separated by line feeds. */
  text: string
}

export interface Song {
  id: string
  title: string
  author?: string
  year?: number
  sections: SongSection[]
  isCustom?: boolean
  nativeTitle?: string
}
