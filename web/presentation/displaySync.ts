// Keeps the output in step without resending what it already holds. A deck
// may carry megabytes of image backgrounds; sending them on every slide change
// made each step cost a full copy per route. The controlling window sends the
// slide list only when it changes (or when a display asks), each heavy
// background only the first time since the last "ready", and otherwise just
// the position. A display keeps the backgrounds of the list it shows, keyed,
// and asks again with "ready" when a message refers to something it lacks.
// The look of the output (theme, text size, reference) travels the same way:
// every message names it by key, and carries it only after a change.
import type { DisplayReadyMessage, DisplayStateMessage, PresenterLook, PresenterSlide } from './displayChannel'

/** Background values at least this long travel once, by key, instead of inside every list. */
export const ASSET_MIN_LENGTH = 4096

function randomId(): string {
  try {
    return crypto.randomUUID()
  } catch {
    return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`
  }
}

/** The heavy background value of a slide, or null when it has none worth keying. */
function heavyBackground(slide: PresenterSlide): string | null {
  if (slide.source !== 'notation') return null
  const background = slide.background as { value?: unknown } | null
  const value = typeof background === 'object' && background !== null ? background.value : undefined
  return typeof value === 'string' && value.length >= ASSET_MIN_LENGTH ? value : null
}

export interface DisplaySender {
  readonly id: string
  /** The number of the last message built; the next one has this plus one. */
  readonly seq: number
  /** A new slide list (plain records the caller no longer changes). */
  setSlides(slides: readonly PresenterSlide[]): void
  /** The operator changed how the output looks. */
  setLook(look: PresenterLook): void
  /** A display announced itself: it may hold nothing, so the next message carries everything. */
  forgetDelivered(): void
  message(state: Pick<DisplayStateMessage, 'currentIndex' | 'isBlanked' | 'planId'>): DisplayStateMessage
}

export function createDisplaySender(id = randomId()): DisplaySender {
  let seq = 0
  let generation = 0
  let deck = `${id}:0`
  let wireSlides: PresenterSlide[] = []
  // The current list's heavy values by content and by key; rebuilt per list,
  // so nothing of an earlier list is held here.
  let keyByValue = new Map<string, string>()
  let valueByKey = new Map<string, string>()
  let keyCount = 0
  // What every display that listened since the last "ready" holds: the keys of the last list sent.
  let delivered = new Set<string>()
  let listSent = false
  let look: PresenterLook | null = null
  let lookKey = ''
  let lookCount = 0
  let lookSent = false

  return {
    id,
    get seq() {
      return seq
    },
    setSlides(slides) {
      generation++
      deck = `${id}:${generation}`
      const nextKeyByValue = new Map<string, string>()
      const nextValueByKey = new Map<string, string>()
      wireSlides = slides.map((slide) => {
        const value = heavyBackground(slide)
        if (value === null || slide.source !== 'notation') return slide
        // The same picture on several slides, or kept from the last list, keeps its key.
        const key = nextKeyByValue.get(value) ?? keyByValue.get(value) ?? `${id}-${++keyCount}`
        nextKeyByValue.set(value, key)
        nextValueByKey.set(key, value)
        return { ...slide, background: { ...(slide.background as object), value: '', asset: key } }
      })
      keyByValue = nextKeyByValue
      valueByKey = nextValueByKey
      listSent = false
    },
    setLook(next) {
      look = { ...next }
      lookKey = `${id}:look:${++lookCount}`
      lookSent = false
    },
    forgetDelivered() {
      delivered = new Set()
      listSent = false
      lookSent = false
    },
    message({ currentIndex, isBlanked, planId }) {
      seq++
      const step: DisplayStateMessage = { type: 'state', sender: id, seq, deck, currentIndex, isBlanked, planId }
      if (look) {
        step.lookKey = lookKey
        if (!lookSent) step.look = look
        lookSent = true
      }
      // An empty list costs nothing to send, and a step never refers to one a display may have missed.
      if (listSent && wireSlides.length > 0) return step
      const assets: Record<string, string> = {}
      for (const [key, value] of valueByKey) if (!delivered.has(key)) assets[key] = value
      delivered = new Set(valueByKey.keys())
      listSent = true
      return { ...step, slides: wireSlides, assets }
    },
  }
}

export type Received =
  | { kind: 'slides'; slides: PresenterSlide[]; currentIndex: number; isBlanked: boolean; seq: number | null; look?: PresenterLook }
  | { kind: 'step'; currentIndex: number; isBlanked: boolean; seq: number | null; look?: PresenterLook }
  /** An older message, or the copy of one that came first by the other route. */
  | { kind: 'stale' }
  /** It refers to a list or a background this display does not hold: ask again. */
  | { kind: 'missing' }

export interface DisplayReceiver {
  readonly id: string
  receive(message: DisplayStateMessage): Received
  /** A ready message asking for everything; each call is a new request. */
  ask(): DisplayReadyMessage
  /** Keys of the backgrounds held now. */
  heldAssets(): string[]
}

export function createDisplayReceiver(id = randomId()): DisplayReceiver {
  let held = new Map<string, string>()
  let deck: string | null = null
  let sender: string | null = null
  let lastSeq = 0
  let asks = 0
  let lookKey: string | null = null

  return {
    id,
    receive(message) {
      const numbered = typeof message.sender === 'string' && typeof message.seq === 'number'
      if (numbered) {
        if (message.sender === sender && message.seq! <= lastSeq) return { kind: 'stale' }
        sender = message.sender!
        lastSeq = message.seq!
      }
      const seq = numbered ? message.seq! : null
      // A look named but not carried is one this display missed.
      if (message.lookKey !== undefined && message.look === undefined && message.lookKey !== lookKey) return { kind: 'missing' }
      const look = message.look !== undefined ? { look: message.look } : {}
      const adoptLook = () => {
        if (message.look !== undefined) lookKey = message.lookKey ?? null
      }
      if (!message.slides) {
        if (message.deck === undefined || message.deck !== deck) return { kind: 'missing' }
        adoptLook()
        return { kind: 'step', currentIndex: message.currentIndex, isBlanked: message.isBlanked, seq, ...look }
      }
      const nextHeld = new Map<string, string>()
      const slides: PresenterSlide[] = []
      for (const slide of message.slides) {
        const background = slide.source === 'notation' ? (slide.background as Record<string, unknown> | null) : null
        const key = background && typeof background.asset === 'string' ? background.asset : null
        if (slide.source !== 'notation' || key === null) {
          slides.push(slide)
          continue
        }
        const value = (message.assets && Object.hasOwn(message.assets, key) ? message.assets[key] : undefined) ?? held.get(key)
        if (value === undefined) return { kind: 'missing' }
        nextHeld.set(key, value)
        const { asset: _asset, ...rest } = background!
        slides.push({ ...slide, background: { ...rest, value } })
      }
      // Only the shown list's backgrounds are kept, as the sender assumes.
      held = nextHeld
      deck = typeof message.deck === 'string' ? message.deck : null
      adoptLook()
      return { kind: 'slides', slides, currentIndex: message.currentIndex, isBlanked: message.isBlanked, seq, ...look }
    },
    ask() {
      asks++
      return { type: 'ready', display: id, ask: asks }
    },
    heldAssets() {
      return [...held.keys()]
    },
  }
}
