// Where each person stopped reading: translation, book, chapter, the verse
// at the top of the page and whether they read side by side. One record per
// user on this device (anonymous when nobody is signed in), kept in local
// storage so it outlives a restart and the reader reopens there instead of at
// Genesis 1.
import { storageGet, storageSetJson } from '../core/storage'

export const LAST_PLACE_KEY_PREFIX = 'orlavex:bible-last-place'

export interface LastPlace {
  /** Lower-case translation id, as the preferences hold it ("kjv"). */
  translationId: string
  /** Book code ("JHN"). */
  book: string
  chapter: number
  /** The verse in view, or null at the top of the chapter. */
  verse: number | null
  /** Reading side by side with the parallel translation. */
  sideBySide: boolean
}

export function lastPlaceKey(userId: string | null | undefined): string {
  return `${LAST_PLACE_KEY_PREFIX}:${userId || 'anonymous'}`
}

const isCount = (value: unknown): value is number => typeof value === 'number' && Number.isInteger(value) && value >= 1

/** The stored place of the user, or null when there is none or it is unreadable. */
export function readLastPlace(userId: string | null | undefined): LastPlace | null {
  let parsed: unknown
  try {
    parsed = JSON.parse(storageGet(lastPlaceKey(userId)) ?? 'null')
  } catch {
    return null
  }
  if (typeof parsed !== 'object' || parsed === null) return null
  const { translationId, book, chapter, verse, sideBySide } = parsed as Record<string, unknown>
  if (typeof book !== 'string' || !/^[0-9A-Z]{3}$/.test(book) || !isCount(chapter)) return null
  return {
    translationId: typeof translationId === 'string' ? translationId.toLowerCase() : '',
    book,
    chapter,
    verse: isCount(verse) ? verse : null,
    sideBySide: sideBySide === true,
  }
}

export function writeLastPlace(userId: string | null | undefined, place: LastPlace): void {
  storageSetJson(lastPlaceKey(userId), place)
}
