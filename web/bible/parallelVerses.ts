// Lines up two translations of one chapter verse by verse. Translations do
// not hold the same verses (one leaves out a verse the other keeps, such as
// Acts 8:37), so rows go by verse number and a missing verse leaves its cell
// empty instead of shifting every verse after it.
import type { BibleVerse } from './bibleService'

export interface ParallelRow {
  verse: number
  left: BibleVerse | null
  right: BibleVerse | null
}

export function alignVerses(left: readonly BibleVerse[], right: readonly BibleVerse[]): ParallelRow[] {
  const rows = new Map<number, ParallelRow>()
  const row = (verse: number) => {
    let entry = rows.get(verse)
    if (!entry) rows.set(verse, (entry = { verse, left: null, right: null }))
    return entry
  }
  for (const verse of left) row(verse.verse).left ??= verse
  for (const verse of right) row(verse.verse).right ??= verse
  return [...rows.values()].sort((a, b) => a.verse - b.verse)
}
