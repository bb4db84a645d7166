import { describe, expect, it } from 'vitest'
import {
  backgroundBlocksPublic,
  composeRequest,
  emptyForm,
  formFromPost,
  initialDeckChoice,
  queryWithoutCompose,
  requestBody,
  submitBlock,
  type ComposerForm,
} from '@/views/community/composer'
import { deckCardView, safeSharedDeck } from '@/views/community/sharedDecks'
import { createDefaultDeck, DEFAULT_SLIDE_BACKGROUND, type NotationDeck, type SlideBackground } from '@/presentation/notations'
import type { CommunityPost } from '@/core/http/serverRecords'

function deckWith(id: string, title: string, ...backgrounds: Partial<SlideBackground>[]): NotationDeck {
  const deck = createDefaultDeck()
  deck.id = id
  deck.title = title
  deck.slides = backgrounds.map((background) => ({ ...deck.slides[0], background: { ...DEFAULT_SLIDE_BACKGROUND, ...background } }))
  return deck
}

const plain = deckWith('deck-plain', 'Plain', { type: 'solid', value: '#f8fafc', textTone: 'dark' })
const withImage = deckWith('deck-image', 'Pictures', {}, { type: 'image', value: 'data:image/png;base64,AAAA' })

const form = (fields: Partial<ComposerForm>): ComposerForm => ({ ...emptyForm(fields.kind), ...fields })

describe('composer: when Share may be pressed', () => {
  const cases: [string, Partial<ComposerForm>, NotationDeck | null, boolean, ReturnType<typeof submitBlock>][] = [
    ['a post with a body', { kind: 'Post', body: 'Hello' }, null, false, null],
    ['a post with a blank body', { kind: 'Post', body: '   ', title: 'Only a title' }, null, false, 'body'],
    ['anything while saving', { kind: 'Post', body: 'Hello' }, null, true, 'saving'],
    ['a favourite verse without a reflection', { kind: 'FavouriteVerse', verseRef: 'John 3:16', body: ' ' }, null, false, 'body'],
    ['a favourite verse without a reference', { kind: 'FavouriteVerse', verseRef: ' ', body: 'Love' }, null, false, 'verse'],
    ['a favourite verse with both', { kind: 'FavouriteVerse', verseRef: 'John 3:16', body: 'Love' }, null, false, null],
    ['a deck post with an empty body', { kind: 'NotationDeck', title: 'Sunday', body: '' }, plain, false, null],
    ['a deck post without a title', { kind: 'NotationDeck', title: '  ' }, plain, false, 'title'],
    ['a deck post without a deck', { kind: 'NotationDeck', title: 'Sunday' }, null, false, 'deck'],
    ['a public deck with an image slide', { kind: 'NotationDeck', title: 'Sunday', visibility: 'Public' }, withImage, false, 'public-deck'],
    ['the same deck kept to Only me', { kind: 'NotationDeck', title: 'Sunday', visibility: 'Private' }, withImage, false, null],
    ['a public deck of presets', { kind: 'NotationDeck', title: 'Sunday', visibility: 'Public' }, plain, false, null],
  ]
  it.each(cases)('%s', (_what, fields, deck, saving, expected) => {
    expect(submitBlock(form(fields), deck, saving)).toBe(expected)
  })

  it.each([
    [{ type: 'image', value: 'https://example.org/a.png' }, true],
    [{ type: 'solid', value: ' DATA:image/png;base64,AA' }, true],
    [{ type: 'gradient', value: 'linear-gradient(red, blue), URL(https://example.org/a.png)' }, true],
    [{ type: 'solid', value: '-webkit-image-set("https://example.org/a.png" 1x)' }, true],
    [{ type: 'solid', value: 'u\\72 l(https://example.org/a.png)' }, true],
    [{ type: 'motion', value: DEFAULT_SLIDE_BACKGROUND.value }, false],
    [{ type: 'solid', value: 'rgba(2, 6, 23, 0.5)' }, false],
  ] as const)('background %o blocks a public deck: %s', (background, blocks) => {
    expect(backgroundBlocksPublic(background)).toBe(blocks)
  })
})

describe('composer: the request body', () => {
  it('trims, splits tags at commas and drops empty parts; only a favourite verse keeps its reference', () => {
    const body = requestBody(form({ kind: 'Post', title: ' Sunday ', body: ' Hello \n', verseRef: 'John 3:16', tags: 'sermon, ,sunday,' }), plain)
    expect(body).toEqual({ kind: 'Post', visibility: 'Private', title: 'Sunday', body: 'Hello', verseRef: null, tags: ['sermon', 'sunday'], deck: null })
    expect(requestBody(form({ kind: 'FavouriteVerse', verseRef: ' John 3:16 ', body: 'x' }), null).verseRef).toBe('John 3:16')
  })

  it('sends a deep copy of the chosen deck for a deck post', () => {
    const body = requestBody(form({ kind: 'NotationDeck', title: 'Sunday' }), plain)
    expect(body.deck).toEqual(plain)
    ;(body.deck as unknown as NotationDeck).slides[0].background.value = 'changed'
    expect(plain.slides[0].background.value).toBe('#f8fafc')
  })

  it('fills the edit form from a post and keeps the deck id only when the deck is on this device', () => {
    const post = {
      id: 'p1', kind: 'NotationDeck', visibility: 'Public', title: 'Sunday', body: '', verseRef: null, tags: ['a', 'b'],
      deck: null, deckSummary: { id: 'deck-plain', title: 'Plain', slideCount: 1, firstSlide: null },
      authorDisplayName: 'Ann', createdAt: '2026-12-13T10:00:00Z', isMine: true,
    } as CommunityPost
    expect(formFromPost(post, [plain])).toMatchObject({ verseRef: '', tags: 'a, b', deckId: 'deck-plain' })
    expect(formFromPost(post, [withImage]).deckId).toBeNull()
  })
})

describe('composer: the query from the notation editor', () => {
  it('opens a deck post only for compose=notationDeck and keeps the other members', () => {
    expect(composeRequest({ compose: 'notationDeck', deckId: 'deck-image' })).toEqual({ deckId: 'deck-image' })
    expect(composeRequest({ compose: 'notationDeck', deckId: ['a', 'b'] })).toEqual({ deckId: null })
    expect(composeRequest({ compose: 'post' })).toBeNull()
    expect(queryWithoutCompose({ compose: 'notationDeck', deckId: 'x', tab: 'mine' })).toEqual({ tab: 'mine' })
  })

  it('chooses the named deck and its title, else the current, else the first deck', () => {
    expect(initialDeckChoice([plain, withImage], plain, 'deck-image')).toEqual({ deckId: 'deck-image', title: 'Pictures' })
    expect(initialDeckChoice([plain, withImage], withImage, null)).toEqual({ deckId: 'deck-image', title: 'Pictures' })
    expect(initialDeckChoice([plain, withImage], null, null)).toEqual({ deckId: 'deck-plain', title: 'Plain' })
    // An unknown deck id is chosen as given (nothing to share), the title stays the fallback's.
    expect(initialDeckChoice([plain], plain, 'gone')).toEqual({ deckId: 'gone', title: 'Plain' })
    expect(initialDeckChoice([], null, null)).toEqual({ deckId: null, title: '' })
  })
})

describe('shared decks are repaired and made safe before drawing', () => {
  it('replaces every background that could fetch something with the default', () => {
    const raw = {
      id: 'deck-x',
      title: 'Hostile',
      slides: [
        { background: { type: 'image', value: 'https://tracker.example/pixel.png' } },
        { background: { type: 'image', value: 'x"), url("https://tracker.example/2.png' } },
        { background: { type: 'gradient', value: 'linear-gradient(red, blue), url(https://tracker.example/3.png)' } },
        { background: { type: 'image', value: 'data:image/png;base64,iVBORw0KGgo=' } },
        { background: { type: 'solid', value: '#020617' } },
        'not a slide',
      ],
    }
    const deck = safeSharedDeck(raw)!
    expect(deck.slides.map((s) => s.background.value)).toEqual([
      DEFAULT_SLIDE_BACKGROUND.value,
      DEFAULT_SLIDE_BACKGROUND.value,
      DEFAULT_SLIDE_BACKGROUND.value,
      'data:image/png;base64,iVBORw0KGgo=',
      '#020617',
      DEFAULT_SLIDE_BACKGROUND.value,
    ])
  })

  it('reads a card from the feed summary when the post carries no deck', () => {
    const view = deckCardView({
      deck: null,
      deckSummary: { id: 'd', title: 'Easter', slideCount: 3, firstSlide: { title: 'One', background: { type: 'solid', value: 'url(https://x/y)' } } },
    })
    expect(view).toMatchObject({ title: 'Easter', slideCount: 3 })
    expect(view!.firstSlide!.background).toEqual(DEFAULT_SLIDE_BACKGROUND)
    expect(deckCardView({ deck: null, deckSummary: null })).toBeNull()
  })
})
