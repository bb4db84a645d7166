// Store "verseAnnotations": the user's own marks on verses (highlight colours,
// saved verses, a short private note per verse). Purely local: one record per
// user on this device, switched by the session to the signed-in user's id and
// back to "anonymous" on sign-out. Other users' records are never read.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { storageGet, storageSetJson } from '../core/storage'
import type { BibleVerse } from './bibleService'

export const VERSE_ANNOTATIONS_KEY_PREFIX = 'orlavex:verse-annotations'
export const ANONYMOUS_SCOPE = 'anonymous'

export type HighlightColorId = 'yellow' | 'green' | 'blue' | 'pink' | 'purple'

export interface AnnotationRecord {
  highlights: Record<string, string>
  /** Each verse exactly as the reader had it, in the order saved. */
  savedVerses: BibleVerse[]
  notes: Record<string, string>
  /** When each note was last written (ISO time), for the dashboard's activity. */
  noteTimes: Record<string, string>
}

export function annotationsKey(userId: string | null | undefined): string {
  return `${VERSE_ANNOTATIONS_KEY_PREFIX}:${userId || ANONYMOUS_SCOPE}`
}

/** "John.3.16": the book's display name as delivered with the verse, not its code. */
export function verseKey(book: string, chapter: number, verse: number): string {
  return `${book}.${chapter}.${verse}`
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function stringMembers(value: unknown): Record<string, string> {
  if (!isPlainObject(value)) return {}
  const result: Record<string, string> = {}
  for (const [key, member] of Object.entries(value)) if (typeof member === 'string') result[key] = member
  return result
}

function isStoredVerse(value: unknown): value is BibleVerse {
  return (
    isPlainObject(value) &&
    typeof value.book === 'string' &&
    typeof value.chapter === 'number' &&
    typeof value.verse === 'number'
  )
}

/** A stored record, repaired member by member; missing or foreign data reads as empty. */
export function readAnnotationRecord(raw: string | null): AnnotationRecord {
  let parsed: unknown
  try {
    parsed = raw ? JSON.parse(raw) : null
  } catch {
    parsed = null
  }
  if (!isPlainObject(parsed)) return { highlights: {}, savedVerses: [], notes: {}, noteTimes: {} }
  return {
    highlights: stringMembers(parsed.highlights),
    savedVerses: Array.isArray(parsed.savedVerses) ? parsed.savedVerses.filter(isStoredVerse) : [],
    notes: stringMembers(parsed.notes),
    noteTimes: stringMembers(parsed.noteTimes),
  }
}

function sameVerse(a: Pick<BibleVerse, 'book' | 'chapter' | 'verse'>, book: string, chapter: number, verse: number) {
  return a.book === book && a.chapter === chapter && a.verse === verse
}

export const useVerseAnnotationsStore = defineStore('verseAnnotations', () => {
  const highlights = ref<Record<string, string>>({})
  const savedVerses = ref<BibleVerse[]>([])
  const notes = ref<Record<string, string>>({})
  const noteTimes = ref<Record<string, string>>({})
  const currentKey = ref(annotationsKey(null))
  /** The signed-in user whose record this is, or null for the anonymous one. */
  const scopeUserId = ref<string | null>(null)

  function load(): void {
    const record = readAnnotationRecord(storageGet(currentKey.value))
    highlights.value = record.highlights
    savedVerses.value = record.savedVerses
    notes.value = record.notes
    noteTimes.value = record.noteTimes
  }

  function save(): void {
    storageSetJson(currentKey.value, {
      highlights: highlights.value,
      savedVerses: savedVerses.value,
      notes: notes.value,
      noteTimes: noteTimes.value,
    })
  }

  function useScope(userId?: string | null): void {
    currentKey.value = annotationsKey(userId)
    scopeUserId.value = userId || null
    load()
  }

  /** An empty colour removes the highlight. */
  function setHighlight(key: string, color: HighlightColorId | ''): void {
    const next = { ...highlights.value }
    if (color) next[key] = color
    else delete next[key]
    highlights.value = next
    save()
  }

  function saveVerse(verse: BibleVerse): void {
    if (savedVerses.value.some((v) => sameVerse(v, verse.book, verse.chapter, verse.verse))) return
    savedVerses.value = [...savedVerses.value, verse]
    save()
  }

  function removeSavedVerse(book: string, chapter: number, verse: number): void {
    savedVerses.value = savedVerses.value.filter((v) => !sameVerse(v, book, chapter, verse))
    save()
  }

  /** Stored as typed; a note of only blanks is removed. */
  function setNote(key: string, text: string, now: Date = new Date()): void {
    const next = { ...notes.value }
    const times = { ...noteTimes.value }
    if (text.trim() !== '') {
      next[key] = text
      times[key] = now.toISOString()
    } else {
      delete next[key]
      delete times[key]
    }
    notes.value = next
    noteTimes.value = times
    save()
  }

  /** Empties the state in memory only; the stored record stays. */
  function reset(): void {
    highlights.value = {}
    savedVerses.value = []
    notes.value = {}
    noteTimes.value = {}
  }

  load()

  return {
    highlights,
    savedVerses,
    notes,
    noteTimes,
    scopeUserId,
    storageKey: currentKey,
    verseKey,
    setHighlight,
    saveVerse,
    removeSavedVerse,
    setNote,
    useScope,
    reset,
  }
})
