// The rules of the song editor's form, apart from the dialog so that they can
// be checked without rendering: which section "Add section" offers next, how
// the year text is read, and how the typed sections become a song's sections.
import type { SongSection, SongSectionType } from './songTypes'

export interface SectionDraft {
  type: SongSectionType
  label: string
  text: string
}

export const emptyVerse = (): SectionDraft => ({ type: 'verse', label: 'Verse 1', text: '' })

/** The section "Add section" appends: a chorus first, up to three verses, a bridge, an outro, then more verses. */
export function nextSectionDraft(sections: readonly SectionDraft[]): SectionDraft {
  const count = (type: SongSectionType) => sections.filter((section) => section.type === type).length
  const verses = count('verse')
  if (count('chorus') === 0) return { type: 'chorus', label: 'Chorus', text: '' }
  if (verses < 3) return { type: 'verse', label: `Verse ${verses + 1}`, text: '' }
  if (count('bridge') === 0) return { type: 'bridge', label: 'Bridge', text: '' }
  if (count('outro') === 0) return { type: 'outro', label: 'Outro', text: '' }
  return { type: 'verse', label: `Verse ${verses + 1}`, text: '' }
}

/** Removes a section; the last one is replaced by an empty first verse so the form never has none. */
export function withoutSection(sections: readonly SectionDraft[], index: number): SectionDraft[] {
  if (sections.length <= 1) return [emptyVerse()]
  return sections.filter((_, at) => at !== index)
}

export type YearReading = { ok: true; year: number | undefined } | { ok: false }

/** The year field: blank means no year; otherwise its leading whole number, which must be at least 1 ("1990s" is 1990). */
export function readYear(text: string): YearReading {
  const trimmed = text.trim()
  if (trimmed === '') return { ok: true, year: undefined }
  const year = Number.parseInt(trimmed, 10)
  if (!Number.isFinite(year) || year < 1) return { ok: false }
  return { ok: true, year }
}

/** The sections worth saving: labels default to the section's type, empty lyrics are left out. */
export function sectionsToSave(sections: readonly SectionDraft[]): SongSection[] {
  return sections
    .map((section) => ({ type: section.type, label: section.label.trim() || section.type, text: section.text.trim() }))
    .filter((section) => section.text !== '')
}
