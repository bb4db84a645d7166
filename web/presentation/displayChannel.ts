// The messages between the controlling window and the window the
// congregation sees, and the two routes they travel: a same-origin broadcast
// channel (any browser, and both host windows) and the native host's events.
// A received message is data from another page: it is checked field by field
// and rebuilt, so nothing but plain strings and numbers reaches a screen.
import {
  CUSTOM_BACKGROUND_MAX_CHARS,
  PRESENTER_BACKGROUNDS,
  PRESENTER_FONT_SCALES,
  type PresenterBackground,
  type PresenterFontScale,
} from '../bible/biblePreferencesStore'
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

/**
 * How the output looks, as the operator set it in the presenter settings:
 * the display draws with these rather than with what its own page read from
 * storage when it started, so a change reaches an open output at once.
 */
export interface PresenterLook {
  background: PresenterBackground
  /** The custom background's CSS; empty unless `background` is "custom" (it may be a picture of megabytes). */
  customBackground: string
  fontScale: PresenterFontScale
  showVerseRef: boolean
}

export interface DisplayStateMessage {
  type: 'state'
  /**
   * The whole slide list. A step within a list the display already holds
   * leaves it out and names the list by `deck` instead.
   */
  slides?: PresenterSlide[]
  currentIndex: number
  isBlanked: boolean
  planId: string | null
  /** The sending store and its message count: the newest wins, the copy by the other route is dropped. */
  sender?: string
  seq?: number
  /** Which slide list `currentIndex` points into. */
  deck?: string
  /** Heavy backgrounds that slides of this list name by key (`background.asset`), each sent once per display. */
  assets?: Record<string, string>
  /** Which look the output should have; the look itself travels once per change (or when a display asks). */
  lookKey?: string
  look?: PresenterLook
}

export interface DisplayReadyMessage {
  type: 'ready'
  /** Which display asks, and its request count: the same request by two routes is answered once. */
  display?: string
  ask?: number
}

/** A display says it is gone; `display` names which one, so a replaced window's farewell is not taken for the new one's. */
export interface DisplayClosedMessage {
  type: 'closed'
  display?: string
}

/** The heartbeat: the controlling window asks every display to answer, and each answers with its name. */
export interface DisplayPingMessage {
  type: 'ping'
  beat: number
}
export interface DisplayAliveMessage {
  type: 'alive'
  display: string
  beat: number
}

export type DisplayMessage =
  | DisplayStateMessage
  | DisplayReadyMessage
  | DisplayClosedMessage
  | DisplayPingMessage
  | DisplayAliveMessage

const text = (value: unknown): string => (typeof value === 'string' ? value : '')
const whole = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : 0)

const isFlatRecord = (value: object): boolean =>
  Object.getPrototypeOf(value) === Object.prototype &&
  Object.values(value).every((v) => v === null || ['string', 'number', 'boolean'].includes(typeof v))

/** Plain JSON copy of a value from the deck model; drops functions, cycles and prototypes. */
function plainData(value: unknown): unknown {
  // A background is a flat record whose value may be a picture of megabytes:
  // strings are immutable, so a shallow copy is as safe and costs nothing.
  if (typeof value === 'object' && value !== null && !Array.isArray(value) && isFlatRecord(value)) {
    const copy: Record<string, unknown> = {}
    for (const [key, v] of Object.entries(value)) copy[key] = typeof v === 'number' && !Number.isFinite(v) ? null : v
    return copy
  }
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

/** A look from another page, checked field by field; null when it is not one. */
export function readLook(value: unknown): PresenterLook | null {
  if (typeof value !== 'object' || value === null) return null
  const raw = value as Record<string, unknown>
  const background = PRESENTER_BACKGROUNDS.find((name) => name === raw.background)
  const fontScale = PRESENTER_FONT_SCALES.find((name) => name === raw.fontScale)
  const custom = raw.customBackground
  if (!background || !fontScale || typeof raw.showVerseRef !== 'boolean') return null
  if (typeof custom !== 'string' || custom.length > CUSTOM_BACKGROUND_MAX_CHARS) return null
  return { background, customBackground: background === 'custom' ? custom : '', fontScale, showVerseRef: raw.showVerseRef }
}

const named = (value: unknown): string | null => (typeof value === 'string' && value !== '' && value.length <= 200 ? value : null)

/**
 * Reads a message from the other window. Anything that is not one of the
 * known forms gives null; a state's slides are rebuilt and its index kept
 * inside the list.
 */
export function readDisplayMessage(value: unknown): DisplayMessage | null {
  if (typeof value !== 'object' || value === null) return null
  const raw = value as Record<string, unknown>
  if (raw.type === 'closed') {
    const display = named(raw.display)
    return display === null ? { type: 'closed' } : { type: 'closed', display }
  }
  if (raw.type === 'ping') return { type: 'ping', beat: whole(raw.beat) }
  if (raw.type === 'alive') {
    const display = named(raw.display)
    return display === null ? null : { type: 'alive', display, beat: whole(raw.beat) }
  }
  if (raw.type === 'ready') {
    const ready: DisplayReadyMessage = { type: 'ready' }
    if (typeof raw.display === 'string' && typeof raw.ask === 'number') Object.assign(ready, { display: raw.display, ask: raw.ask })
    return ready
  }
  if (raw.type !== 'state') return null
  const numbered =
    typeof raw.sender === 'string' && typeof raw.seq === 'number' && Number.isFinite(raw.seq)
      ? { sender: raw.sender, seq: raw.seq }
      : {}
  const deck = typeof raw.deck === 'string' ? { deck: raw.deck } : {}
  const look = readLook(raw.look)
  const lookFields = {
    ...(typeof raw.lookKey === 'string' ? { lookKey: raw.lookKey } : {}),
    ...(look && typeof raw.lookKey === 'string' ? { look } : {}),
  }
  const common = {
    isBlanked: raw.isBlanked === true,
    planId: typeof raw.planId === 'string' ? raw.planId : null,
    ...lookFields,
  }
  const index = whole(raw.currentIndex)
  if (raw.slides === undefined && deck.deck !== undefined) {
    // A step: the list it points into is checked by the display that holds it.
    return { type: 'state', currentIndex: Math.max(index, 0), ...common, ...numbered, ...deck }
  }
  if (!Array.isArray(raw.slides)) return null
  const slides = copySlides(raw.slides)
  const message: DisplayStateMessage = {
    type: 'state',
    slides,
    currentIndex: slides.length === 0 ? 0 : Math.min(Math.max(index, 0), slides.length - 1),
    ...common,
    ...numbered,
    ...deck,
  }
  if (typeof raw.assets === 'object' && raw.assets !== null) {
    const assets = Object.entries(raw.assets as Record<string, unknown>).filter(([, v]) => typeof v === 'string')
    if (assets.length > 0) message.assets = Object.fromEntries(assets) as Record<string, string>
  }
  return message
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
