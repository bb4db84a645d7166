// The community composer's rules as plain functions: the kinds and
// visibilities it offers, the form it starts from, when "Share" may be
// pressed, the request body it sends, and the route query with which the
// notation editor's "Share" opens it on a chosen deck.
import type { LocationQuery } from 'vue-router'
import type { CommunityPost, PostedDeck, PostFields, PostKind, PostVisibility } from '../../core/http/serverRecords'
import { copyDeck, type NotationDeck, type SlideBackground } from '../../presentation/notations'

export const POST_KINDS: readonly { id: PostKind; label: string; description: string }[] = [
  { id: 'Post', label: 'Post', description: 'Share an update or reflection.' },
  { id: 'FavouriteVerse', label: 'Favourite verse', description: 'Post Scripture with a reflection.' },
  { id: 'NotationDeck', label: 'Notation deck', description: 'Share Sunday notations.' },
]

export const VISIBILITIES: readonly { id: PostVisibility; label: string; description: string }[] = [
  { id: 'Private', label: 'Only me', description: 'Saved to your community history.' },
  { id: 'Public', label: 'Everyone', description: 'Visible to signed-in Orlavex users.' },
]

export const PUBLIC_DECK_BLOCKED_MESSAGE =
  'Public notation decks cannot include image or data URL slide backgrounds yet. Choose Only me or use a preset/solid background.'

export function kindLabel(kind: string): string {
  return POST_KINDS.find((k) => k.id === kind)?.label ?? 'Post'
}

export function visibilityLabel(visibility: string): string {
  return visibility === 'Public' ? 'Everyone' : 'Only me'
}

export interface ComposerForm {
  kind: PostKind
  visibility: PostVisibility
  title: string
  body: string
  verseRef: string
  /** One text, comma-separated. */
  tags: string
  deckId: string | null
}

export function emptyForm(kind: PostKind = 'Post'): ComposerForm {
  return { kind, visibility: 'Private', title: '', body: '', verseRef: '', tags: '', deckId: null }
}

/** The form for editing one's own post; `ownDecks` are the decks on this device. */
export function formFromPost(post: CommunityPost, ownDecks: readonly NotationDeck[]): ComposerForm {
  const storedId = post.deck?.id ?? post.deckSummary?.id
  const postDeckId = typeof storedId === 'string' ? storedId : null
  return {
    kind: post.kind,
    visibility: post.visibility,
    title: post.title ?? '',
    body: post.body ?? '',
    verseRef: post.verseRef ?? '',
    tags: (post.tags ?? []).join(', '),
    deckId: postDeckId !== null && ownDecks.some((d) => d.id === postDeckId) ? postDeckId : null,
  }
}

export function splitTags(text: string): string[] {
  return text
    .split(',')
    .map((tag) => tag.trim())
    .filter((tag) => tag !== '')
}

/**
 * True when a background value could make a browser fetch something: a url()
 * or data: reference, the image functions that take an address as a plain
 * string, or a backslash, with which a CSS escape can spell any of them. The
 * companion server refuses public decks by the same rule.
 */
export function backgroundValueLoadsResource(value: string): boolean {
  const v = value.toLowerCase()
  if (v.includes('\\')) return true
  return ['url(', 'data:', 'image-set(', 'image(', 'cross-fade(', 'element(', 'src('].some((needle) => v.includes(needle))
}

export function backgroundBlocksPublic(background: Pick<SlideBackground, 'type' | 'value'>): boolean {
  return background.type === 'image' || backgroundValueLoadsResource(String(background.value ?? ''))
}

/** A public deck may only carry backgrounds that load nothing. */
export function deckBlocksPublic(deck: NotationDeck | null): boolean {
  return deck !== null && deck.slides.some((slide) => backgroundBlocksPublic(slide.background))
}

/** Why "Share" is disabled, or null when it may be pressed. */
export type SubmitBlock = 'saving' | 'title' | 'deck' | 'public-deck' | 'verse' | 'body' | null

export function submitBlock(form: ComposerForm, deck: NotationDeck | null, isSaving: boolean): SubmitBlock {
  if (isSaving) return 'saving'
  if (form.kind === 'NotationDeck') {
    if (form.title.trim() === '') return 'title'
    if (deck === null) return 'deck'
    if (form.visibility === 'Public' && deckBlocksPublic(deck)) return 'public-deck'
    return null
  }
  if (form.kind === 'FavouriteVerse') {
    if (form.verseRef.trim() === '') return 'verse'
    if (form.body.trim() === '') return 'body'
    return null
  }
  return form.body.trim() === '' ? 'body' : null
}

/** The body of a create or an update. */
export function requestBody(form: ComposerForm, deck: NotationDeck | null): PostFields {
  return {
    kind: form.kind,
    visibility: form.visibility,
    title: form.title.trim(),
    body: form.body.trim(),
    verseRef: form.kind === 'FavouriteVerse' ? form.verseRef.trim() : null,
    tags: splitTags(form.tags),
    deck: form.kind === 'NotationDeck' && deck !== null ? (copyDeck(deck) as unknown as PostedDeck) : null,
  }
}

// --- the route query from the notation editor's "Share" ---------------------

export interface ComposeRequest {
  /** The deck to choose, when the query names one. */
  deckId: string | null
}

/** What the query asks for: a deck composer (maybe with a deck), or nothing. */
export function composeRequest(query: LocationQuery): ComposeRequest | null {
  if (query.compose !== 'notationDeck') return null
  return { deckId: typeof query.deckId === 'string' ? query.deckId : null }
}

/** The same query without the two members the composer consumed. */
export function queryWithoutCompose(query: LocationQuery): LocationQuery {
  const { compose: _compose, deckId: _deckId, ...rest } = query
  return rest
}

/**
 * The deck a new deck post starts with: the query's deck when it names one,
 * else the notations store's current deck, else the first, else none.
 */
export function initialDeckChoice(
  decks: readonly NotationDeck[],
  currentDeck: NotationDeck | null,
  requestedId: string | null,
): { deckId: string | null; title: string } {
  const fallback = currentDeck ?? decks[0] ?? null
  let deckId = fallback?.id ?? null
  let title = fallback?.title ?? ''
  if (requestedId !== null) {
    deckId = requestedId
    const requested = decks.find((d) => d.id === requestedId)
    if (requested) title = requested.title
  }
  return { deckId, title }
}
