// The messages between the controlling window and the window the
// congregation sees, and the two routes they travel: a same-origin broadcast
// channel (any browser, and both host windows) and the native host's events.
// A received message is data from another page: it is checked field by field
// and rebuilt, so nothing but plain strings and numbers reaches a screen.
import { emit as nativeEmit, listen as nativeListen } from '../core/native'

export const DISPLAY_CHANNEL_NAME = 'orlavex:presenter-display'
export const DISPLAY_STATE_EVENT = 'orlavex:presenter-display-state'
export const DISPLAY_READY_EVENT = 'orlavex:presenter-display-ready'
export const DISPLAY_CLOSED_EVENT = 'orlavex:presenter-display-closed'
/** The one address the host opens the presenter window on. */
export const PRESENTER_DISPLAY_URL = '/#/presenter-display'
export const PRESENTER_WINDOW_LABEL = 'presenter'

export interface ScriptureSlide {
  source: 'scripture'
  /** Book, chapter and verse joined by full stops: "John.3.16". */
  verseRef: string
  text: string
  book: string
  chapter: number
  verse: number
}

export interface SongSlide {
  source: 'song'
  /** "song." + song id + "." + section position. */
  verseRef: string
  text: string
  songTitle: string
  sectionLabel: string
}

export interface NotationSlide {
  source: 'notation'
  verseRef: string
  title: string
  text: string
  /** The deck model's background and elements, carried through unread until the slide canvas exists. */
  background: unknown
  elements: unknown[]
}

export type PresenterSlide = ScriptureSlide | SongSlide | NotationSlide

export interface DisplayStateMessage {
  type: 'state'
  slides: PresenterSlide[]
  currentIndex: number
  isBlanked: boolean
  planId: string | null
}

export type DisplayMessage = DisplayStateMessage | { type: 'ready' } | { type: 'closed' }

const text = (value: unknown): string => (typeof value === 'string' ? value : '')
const whole = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : 0)

/** Plain JSON copy of a value from the deck model; drops functions, cycles and prototypes. */
function plainData(value: unknown): unknown {
  try {
    return value === undefined ? null : JSON.parse(JSON.stringify(value))
  } catch {
    return null
  }
}

/** A fresh record of a slide with only its kind's fields, or null when it is not a slide. */
export function copySlide(value: unknown): PresenterSlide | null {
  if (typeof value !== 'object' || value === null) return null
  const raw = value as Record<string, unknown>
  const verseRef = text(raw.verseRef)
  switch (raw.source) {
    case 'scripture':
      return {
        source: 'scripture',
        verseRef,
        text: text(raw.text),
        book: text(raw.book),
        chapter: whole(raw.chapter),
        verse: whole(raw.verse),
      }
    case 'song':
      return { source: 'song', verseRef, text: text(raw.text), songTitle: text(raw.songTitle), sectionLabel: text(raw.sectionLabel) }
    case 'notation':
      return {
        source: 'notation',
        verseRef,
        title: text(raw.title),
        text: text(raw.text),
        background: plainData(raw.background),
        elements: Array.isArray(raw.elements) ? (plainData(raw.elements) as unknown[]) : [],
      }
    default:
      return null
  }
}

export function copySlides(values: readonly unknown[]): PresenterSlide[] {
  const out: PresenterSlide[] = []
  for (const value of values) {
    const slide = copySlide(value)
    if (slide) out.push(slide)
  }
  return out
}

/**
 * Reads a message from the other window. Anything that is not one of the
 * three forms gives null; a state's slides are rebuilt and its index kept
 * inside the list.
 */
export function readDisplayMessage(value: unknown): DisplayMessage | null {
  if (typeof value !== 'object' || value === null) return null
  const raw = value as Record<string, unknown>
  if (raw.type === 'ready' || raw.type === 'closed') return { type: raw.type }
  if (raw.type !== 'state' || !Array.isArray(raw.slides)) return null
  const slides = copySlides(raw.slides)
  const index = whole(raw.currentIndex)
  return {
    type: 'state',
    slides,
    currentIndex: slides.length === 0 ? 0 : Math.min(Math.max(index, 0), slides.length - 1),
    isBlanked: raw.isBlanked === true,
    planId: typeof raw.planId === 'string' ? raw.planId : null,
  }
}

/** A broadcast channel on the display name, or null where the platform has none. */
export function openDisplayBroadcast(): BroadcastChannel | null {
  try {
    return typeof BroadcastChannel === 'undefined' ? null : new BroadcastChannel(DISPLAY_CHANNEL_NAME)
  } catch {
    return null
  }
}

/** Posts on the channel; a closed channel or an uncloneable value is not the caller's problem. */
export function postQuietly(channel: BroadcastChannel | null, message: DisplayMessage): void {
  try {
    channel?.postMessage(message)
  } catch {
    // The re-sends and the ready handshake make one lost message harmless.
  }
}

/** Sends a native event; a failure (no such window, no host) is ignored. */
export function emitQuietly(event: string, payload: DisplayMessage, targetLabel?: string): void {
  try {
    void nativeEmit(event, payload, targetLabel).catch(() => {})
  } catch {
    // Same as above.
  }
}

/** Listens for a native event; a failure to attach gives a remover that does nothing. */
export function listenQuietly(event: string, handler: (payload: unknown) => void): () => void {
  try {
    return nativeListen(event, handler)
  } catch {
    return () => {}
  }
}
