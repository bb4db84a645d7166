import { describe, expect, it } from 'vitest'
import {
  DEFAULT_SLIDE_BACKGROUND,
  normalizeBackground,
  normalizeDeck,
  normalizeDeckList,
  normalizeElement,
  normalizeSlide,
  slideSummary,
} from '@/presentation/notations/deckModel'

const light = { ...DEFAULT_SLIDE_BACKGROUND }

describe('reading stored decks', () => {
  it.each([
    ['an empty list', []],
    ['an object', {}],
    ['a list of non-objects', [1, 'deck', null, [1]]],
  ])('%s gives one default deck with the two-block Summary slide', (_name, raw) => {
    const [deck, ...rest] = normalizeDeckList(raw)
    expect(rest).toEqual([])
    expect(deck.title).toBe('Sunday Notations')
    expect(deck.slides).toHaveLength(1)
    expect(deck.slides[0].title).toBe('Summary')
    expect(deck.slides[0].elements.map((e) => e.text)).toEqual([
      'Meeting Summary',
      'Add key points, Scripture references, and next steps for the church.',
    ])
    expect(deck.slides[0].text).toBe('Meeting Summary Add key points, Scripture references, and next steps for the church.')
  })

  it('keeps the first 80 slides and the first 24 elements of a slide', () => {
    const slides = Array.from({ length: 100 }, (_, i) => ({ title: `S${i}`, elements: Array.from({ length: 30 }, (_, j) => ({ text: `e${j}` })) }))
    const deck = normalizeDeck({ id: 'deck-1', slides })!
    expect(deck.slides).toHaveLength(80)
    expect(deck.slides[79].title).toBe('S79')
    expect(deck.slides[0].elements).toHaveLength(24)
    expect(deck.slides[0].elements[23].text).toBe('e23')
  })

  it('drops decks that are not objects, keeps the others in stored order, and repairs their fields', () => {
    const decks = normalizeDeckList([null, { id: 'deck-b', title: '  ', slides: [] }, 'x', { id: 7, title: ' Easter ', createdAt: 5 }])
    expect(decks.map((d) => d.title)).toEqual(['Sunday Notations', 'Easter'])
    expect(decks[0].id).toBe('deck-b')
    expect(decks[0].slides[0].title).toBe('Summary')
    expect(decks[1].id).toMatch(/^deck-/)
    expect(typeof decks[1].createdAt).toBe('string')
  })

  it.each([
    // [raw field values, expected]
    ['a block stored without position at position 3', {}, 3, { x: 18, y: 35, width: 76, height: 16, fontSize: 48 }],
    ['values past the limits', { x: 99, y: 120, width: 2, height: 1, fontSize: 200 }, 0, { x: 94, y: 92, width: 6, height: 5, fontSize: 132 }],
    ['values below the limits', { x: -4, y: -1, width: 900, height: 101, fontSize: 3 }, 0, { x: 0, y: 0, width: 100, height: 100, fontSize: 18 }],
    ['numbers written as text', { x: '30', y: '12.5' }, 0, { x: 30, y: 12.5 }],
    ['values that are not numbers', { x: 'left', y: null, fontSize: Number.NaN }, 1, { x: 14, y: 21, fontSize: 48 }],
  ])('clamps and defaults element geometry: %s', (_name, raw, index, expected) => {
    expect(normalizeElement(raw, index, light)).toMatchObject(expected)
  })

  it('reads element kinds, text fields and choices tolerantly', () => {
    const verse = normalizeElement({ kind: 'verse', align: 'justify', fontWeight: 'heavy', showReference: 'no' }, 0, { ...light, textTone: 'dark' })
    expect(verse).toMatchObject({
      kind: 'verse',
      reference: 'John 3:16',
      text: 'For God so loved the world',
      translation: 'KJV',
      showReference: true,
      align: 'left',
      fontWeight: 'regular',
      color: '#111827',
    })
    expect(normalizeElement({ kind: 'verse', showReference: false }, 0, light)).toMatchObject({ showReference: false })
    const text = normalizeElement({ kind: 'VERSE', text: 'x'.repeat(9000), color: 42 }, 0, light)
    expect(text.kind).toBe('text')
    expect(text.text).toHaveLength(8000)
    expect(text.color).toBe('#ffffff')
    expect(normalizeElement('junk', 0, light)).toMatchObject({ kind: 'text', text: 'Meeting summary' })
  })

  it.each([
    ['a type outside the five', { type: 'video', value: 'red', textTone: 'dark' }],
    ['an empty value', { type: 'solid', value: '   ', textTone: 'dark' }],
    ['a value that is not a string', { type: 'solid', value: 3 }],
    ['a background that is not an object', 'red'],
    ['nothing', undefined],
  ])('replaces a bad background by the default gradient with light tone: %s', (_name, raw) => {
    expect(normalizeBackground(raw)).toEqual(DEFAULT_SLIDE_BACKGROUND)
  })

  it('keeps a good background trimmed and hands out a fresh default each time', () => {
    expect(normalizeBackground({ type: 'image', value: '  data:image/png;base64,AA  ', textTone: 'dark' })).toEqual({
      type: 'image',
      value: 'data:image/png;base64,AA',
      textTone: 'dark',
    })
    const a = normalizeBackground(null)
    a.value = 'changed'
    expect(normalizeBackground(null).value).toBe(DEFAULT_SLIDE_BACKGROUND.value)
  })

  it('titles an untitled slide by its position and derives its summary, never trusting a stored one', () => {
    const blank = normalizeSlide({ title: '  ', text: 'stored summary' }, 4)
    expect(blank.title).toBe('Slide 5')
    expect(blank.text).toBe('Slide 5')
    const slide = normalizeSlide(
      {
        elements: [
          { kind: 'verse', reference: 'John 3:16', text: 'For God so\nloved the world' },
          { kind: 'text', text: '  Amen  ' },
        ],
      },
      0,
    )
    expect(slide.text).toBe('John 3:16 For God so loved the world Amen')
    expect(slideSummary({ title: 't', elements: [{ ...slide.elements[1], text: 'y'.repeat(400) }] })).toHaveLength(260)
  })
})
