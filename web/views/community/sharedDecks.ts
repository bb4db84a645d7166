// Decks that arrive in posts are someone else's data. Before one is drawn it
// goes through the same repair as a deck read from this device's storage,
// and then every background that could fetch anything (an address, a
// url() or image function inside a gradient, a CSS escape) is replaced by
// the default background, so a card never makes a request of its own. The
// canvas hands each value to the style object one property at a time, so a
// value cannot end its declaration either.
import type { CommunityPost } from '../../core/http/serverRecords'
import { plural } from '../../components/plural'
import {
  defaultBackground,
  normalizeDeck,
  normalizeSlide,
  type NotationDeck,
  type NotationSlide,
  type SlideBackground,
} from '../../presentation/notations'
import { backgroundValueLoadsResource } from './composer'

// A picture the author imported on their own device: inline bytes of an
// ordinary raster type, nothing that names another address.
const INLINE_IMAGE = /^data:image\/(?:png|jpeg|gif|webp|avif);base64,[a-z0-9+/=\s]*$/i

export function safeBackground(background: SlideBackground): SlideBackground {
  if (background.type === 'image') return INLINE_IMAGE.test(background.value) ? background : defaultBackground()
  return backgroundValueLoadsResource(background.value) ? defaultBackground() : background
}

function withSafeBackground(slide: NotationSlide): NotationSlide {
  return { ...slide, background: safeBackground(slide.background) }
}

/** A shared deck repaired and made safe to draw, or null when it is no deck at all. */
export function safeSharedDeck(raw: unknown): NotationDeck | null {
  const deck = normalizeDeck(raw)
  return deck === null ? null : { ...deck, slides: deck.slides.map(withSafeBackground) }
}

/** What a card shows of a deck post: the first slide (when there is one to preview), the title and the slide count. */
export interface DeckCardView {
  title: string
  slideCount: number
  firstSlide: NotationSlide | null
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

/** Reads the whole deck when the post carries it, else the summary the feed carries instead. */
export function deckCardView(post: Pick<CommunityPost, 'deck' | 'deckSummary'>): DeckCardView | null {
  if (isRecord(post.deck)) {
    const deck = safeSharedDeck(post.deck)
    if (deck) return { title: deck.title, slideCount: deck.slides.length, firstSlide: deck.slides[0] ?? null }
  }
  const summary = post.deckSummary
  if (!isRecord(summary)) return null
  const count = typeof summary.slideCount === 'number' && Number.isFinite(summary.slideCount) ? Math.max(0, Math.trunc(summary.slideCount)) : 0
  const title = typeof summary.title === 'string' && summary.title.trim() !== '' ? summary.title.trim() : 'Sunday Notations'
  const firstSlide = isRecord(summary.firstSlide) ? withSafeBackground(normalizeSlide(summary.firstSlide, 0)) : null
  return { title, slideCount: count, firstSlide }
}

export function slideCountLabel(count: number): string {
  return plural(count, 'slide', 'slides')
}
