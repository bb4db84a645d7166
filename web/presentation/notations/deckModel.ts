// The notation deck model: the records a deck is made of, its limits, and the
// tolerant readers that turn anything found in storage or received from
// another user into a well-formed deck. Every reader repairs field by field
// and never throws, so a damaged stored deck still opens with what survived.
// All geometry is in percent of a 16:9 stage, so a slide looks the same at
// every size.

export const MAX_DECK_SLIDES = 80
export const MAX_SLIDE_ELEMENTS = 24
export const MAX_NOTATION_TEXT = 8000
export const SLIDE_SUMMARY_LENGTH = 260

export const BACKGROUND_TYPES = ['preset', 'solid', 'gradient', 'image', 'motion'] as const
export type SlideBackgroundType = (typeof BACKGROUND_TYPES)[number]
export type TextTone = 'light' | 'dark'

export interface SlideBackground {
  type: SlideBackgroundType
  /** A CSS background value, or for "image" an image address (usually a data: URL). */
  value: string
  textTone: TextTone
}

export type ElementAlign = 'left' | 'center' | 'right'
export type ElementWeight = 'regular' | 'medium' | 'bold'

interface ElementBase {
  id: string
  x: number
  y: number
  width: number
  /** A minimum: the block grows with its text. */
  height: number
  /** Text size in 1/1080 of the stage height. */
  fontSize: number
  color: string
  align: ElementAlign
  fontWeight: ElementWeight
}

export interface NotationTextElement extends ElementBase {
  kind: 'text'
  text: string
}

export interface NotationVerseElement extends ElementBase {
  kind: 'verse'
  reference: string
  text: string
  translation: string
  showReference: boolean
}

export type NotationElement = NotationTextElement | NotationVerseElement

export interface NotationSlide {
  source: 'notation'
  /** The slide's identifier; every presenter slide carries its identity in a field of this name. */
  verseRef: string
  title: string
  /** The summary, always derived from the elements. */
  text: string
  background: SlideBackground
  /** Paint order: later elements lie on top. */
  elements: NotationElement[]
}

export interface NotationDeck {
  id: string
  title: string
  slides: NotationSlide[]
  createdAt: string
  updatedAt: string
}

export const DEFAULT_SLIDE_BACKGROUND: Readonly<SlideBackground> = Object.freeze({
  type: 'gradient',
  value: 'linear-gradient(135deg, #111827 0%, #1f2937 48%, #0f766e 100%)',
  textTone: 'light',
})

export const DEFAULT_DECK_TITLE = 'Sunday Notations'
export const UNTITLED_DECK_TITLE = 'Untitled notations'
export const UNTITLED_SLIDE_TITLE = 'Untitled slide'

export function defaultBackground(): SlideBackground {
  return { ...DEFAULT_SLIDE_BACKGROUND }
}

export function textColorForTone(tone: unknown): string {
  return tone === 'dark' ? '#111827' : '#ffffff'
}

export function referenceColorForTone(tone: unknown): string {
  return tone === 'dark' ? '#4b5563' : '#cbd5e1'
}

// --- identifiers ------------------------------------------------------------

let idCounter = 0

/** A fresh identifier: the prefix and a random UUID, or where none is offered the time and a module-wide counter. */
export function newNotationId(prefix: string): string {
  const uuid = globalThis.crypto?.randomUUID
  if (typeof uuid === 'function') {
    try {
      return `${prefix}-${uuid.call(globalThis.crypto)}`
    } catch {
      // Not a secure context: fall back below.
    }
  }
  idCounter += 1
  return `${prefix}-${Date.now()}-${idCounter}`
}

// --- small readers ------------------------------------------------------------

export function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), high)
}

/** A string cut to the text limit, or the fallback for anything that is not a string. */
export function cleanText(value: unknown, fallback = ''): string {
  return typeof value === 'string' ? value.slice(0, MAX_NOTATION_TEXT) : fallback
}

/**
 * A stored number, or undefined when the value is missing or does not read as
 * a number (the editor never writes one; the default then applies, as a save
 * and reload would give).
 */
export function readNumber(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Number(value)
    return Number.isFinite(parsed) ? parsed : undefined
  }
  return undefined
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

const asRecord = (value: unknown): Record<string, unknown> => (isRecord(value) ? value : {})

// --- summary ----------------------------------------------------------------

export function slideSummary(slide: Pick<NotationSlide, 'title' | 'elements'>): string {
  const parts = slide.elements.map((element) =>
    element.kind === 'verse' ? `${element.reference} ${element.text}` : element.text,
  )
  const joined = parts.join(' ').replace(/\s+/g, ' ').trim()
  return (joined === '' ? slide.title : joined).slice(0, SLIDE_SUMMARY_LENGTH)
}

// --- normalisers ------------------------------------------------------------

export function normalizeBackground(raw: unknown): SlideBackground {
  if (!isRecord(raw)) return defaultBackground()
  const value = typeof raw.value === 'string' && raw.value.trim() !== '' ? raw.value.trim() : null
  const textTone: TextTone = raw.textTone === 'dark' ? 'dark' : 'light'
  if (value === null || !BACKGROUND_TYPES.includes(raw.type as SlideBackgroundType)) return defaultBackground()
  return { type: raw.type as SlideBackgroundType, value, textTone }
}

export function normalizeElement(raw: unknown, index: number, background: SlideBackground): NotationElement {
  const source = asRecord(raw)
  const number = (field: string, fallback: number, low: number, high: number) =>
    clamp(readNumber(source[field]) ?? fallback, low, high)
  const base = {
    id: typeof source.id === 'string' ? source.id : newNotationId('el'),
    x: number('x', 12 + 2 * index, 0, 94),
    y: number('y', 14 + 7 * index, 0, 92),
    width: number('width', 76, 6, 100),
    height: number('height', 16, 5, 100),
    fontSize: number('fontSize', 48, 18, 132),
    color: cleanText(source.color, textColorForTone(background.textTone)),
    align: (source.align === 'center' || source.align === 'right' ? source.align : 'left') as ElementAlign,
    fontWeight: (source.fontWeight === 'medium' || source.fontWeight === 'bold' ? source.fontWeight : 'regular') as ElementWeight,
  }
  if (source.kind === 'verse') {
    return {
      id: base.id,
      kind: 'verse',
      x: base.x,
      y: base.y,
      width: base.width,
      height: base.height,
      fontSize: base.fontSize,
      color: base.color,
      align: base.align,
      fontWeight: base.fontWeight,
      reference: cleanText(source.reference, 'John 3:16'),
      text: cleanText(source.text, 'For God so loved the world'),
      translation: cleanText(source.translation, 'KJV'),
      showReference: source.showReference !== false,
    }
  }
  return {
    id: base.id,
    kind: 'text',
    x: base.x,
    y: base.y,
    width: base.width,
    height: base.height,
    fontSize: base.fontSize,
    color: base.color,
    align: base.align,
    fontWeight: base.fontWeight,
    text: cleanText(source.text, 'Meeting summary'),
  }
}

export function normalizeSlide(raw: unknown, index: number): NotationSlide {
  const source = asRecord(raw)
  const background = normalizeBackground(source.background)
  const elements = Array.isArray(source.elements)
    ? source.elements.slice(0, MAX_SLIDE_ELEMENTS).map((element, i) => normalizeElement(element, i, background))
    : []
  const title = cleanText(source.title).trim() || `Slide ${index + 1}`
  const slide: NotationSlide = {
    source: 'notation',
    verseRef: typeof source.verseRef === 'string' ? source.verseRef : newNotationId('notation'),
    title,
    text: '',
    background,
    elements,
  }
  slide.text = slideSummary(slide)
  return slide
}

/** A deck repaired field by field, or null for a value that is not a deck at all. */
export function normalizeDeck(raw: unknown): NotationDeck | null {
  if (!isRecord(raw)) return null
  const slides = Array.isArray(raw.slides)
    ? raw.slides.slice(0, MAX_DECK_SLIDES).map((slide, i) => normalizeSlide(slide, i))
    : []
  if (slides.length === 0) slides.push(createDefaultSlide())
  const now = nowIso()
  return {
    id: typeof raw.id === 'string' ? raw.id : newNotationId('deck'),
    title: cleanText(raw.title, DEFAULT_DECK_TITLE).trim() || DEFAULT_DECK_TITLE,
    slides,
    createdAt: cleanText(raw.createdAt, now),
    updatedAt: cleanText(raw.updatedAt, now),
  }
}

/** The decks of a stored list in stored order; anything unusable gives one default deck. */
export function normalizeDeckList(raw: unknown): NotationDeck[] {
  if (!Array.isArray(raw)) return [createDefaultDeck()]
  const decks = raw.map(normalizeDeck).filter((deck): deck is NotationDeck => deck !== null)
  return decks.length > 0 ? decks : [createDefaultDeck()]
}

// --- defaults ---------------------------------------------------------------

export function nowIso(): string {
  return new Date().toISOString()
}

export function createDefaultSlide(): NotationSlide {
  const element = (text: string, x: number, y: number, width: number, height: number, fontSize: number, color: string, fontWeight: ElementWeight): NotationTextElement => ({
    id: newNotationId('el'),
    kind: 'text',
    x,
    y,
    width,
    height,
    fontSize,
    color,
    align: 'center',
    fontWeight,
    text,
  })
  const slide: NotationSlide = {
    source: 'notation',
    verseRef: newNotationId('notation'),
    title: 'Summary',
    text: '',
    background: defaultBackground(),
    elements: [
      element('Meeting Summary', 10, 14, 80, 14, 74, '#ffffff', 'bold'),
      element('Add key points, Scripture references, and next steps for the church.', 18, 40, 64, 18, 42, '#dbeafe', 'regular'),
    ],
  }
  slide.text = slideSummary(slide)
  return slide
}

export function createDefaultDeck(): NotationDeck {
  const now = nowIso()
  return { id: newNotationId('deck'), title: DEFAULT_DECK_TITLE, slides: [createDefaultSlide()], createdAt: now, updatedAt: now }
}

// --- copies -------------------------------------------------------------------

/** A slide record that shares nothing with the given one (element fields are plain values). */
export function copySlide(slide: NotationSlide): NotationSlide {
  return {
    source: 'notation',
    verseRef: slide.verseRef,
    title: slide.title,
    text: slide.text,
    background: { ...slide.background },
    elements: slide.elements.map((element) => ({ ...element })),
  }
}

export function copyDeck(deck: NotationDeck): NotationDeck {
  return {
    id: deck.id,
    title: deck.title,
    slides: deck.slides.map(copySlide),
    createdAt: deck.createdAt,
    updatedAt: deck.updatedAt,
  }
}
