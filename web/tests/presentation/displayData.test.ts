import { describe, expect, it } from 'vitest'
import { readDisplayMessage } from '@/presentation/displayChannel'
import { cssString, imageBackground, pickerColour } from '@/presentation/cssValues'
import { clampPreviewHeight, fitStage } from '@/presentation/previewStage'

describe('messages from the other window', () => {
  it.each([
    ['not an object', 'state', null],
    ['an unknown type', { type: 'reload' }, null],
    ['a state without a list', { type: 'state', slides: 'x' }, null],
    ['ready', { type: 'ready', extra: 1 }, { type: 'ready' }],
    ['a ready that names its display', { type: 'ready', display: 'w', ask: 2 }, { type: 'ready', display: 'w', ask: 2 }],
    [
      'a step into a named list',
      { type: 'state', deck: 'm:3', sender: 'm', seq: 9, currentIndex: -4, isBlanked: true, planId: 'p' },
      { type: 'state', deck: 'm:3', sender: 'm', seq: 9, currentIndex: 0, isBlanked: true, planId: 'p' },
    ],
    ['a step that names no list', { type: 'state', currentIndex: 1, isBlanked: false }, null],
  ])('reads %s', (_name, value, expected) => {
    expect(readDisplayMessage(value)).toEqual(expected)
  })

  it('rebuilds a state: unknown slides dropped, fields typed, index kept inside the list', () => {
    const message = readDisplayMessage({
      type: 'state',
      slides: [
        { source: 'scripture', verseRef: 'John.3.16', text: 'For God', book: 'John', chapter: 3, verse: 16, onclick: 'x' },
        { source: 'html', text: '<b>no</b>' },
        { source: 'song', verseRef: 'song.a.0', text: 42, songTitle: 'A', sectionLabel: 'Chorus' },
      ],
      currentIndex: 9,
      isBlanked: 'yes',
      planId: 7,
    })
    expect(message).toEqual({
      type: 'state',
      slides: [
        { source: 'scripture', verseRef: 'John.3.16', text: 'For God', book: 'John', chapter: 3, verse: 16 },
        { source: 'song', verseRef: 'song.a.0', text: '', songTitle: 'A', sectionLabel: 'Chorus' },
      ],
      currentIndex: 1,
      isBlanked: false,
      planId: null,
    })
  })
})

describe('values put into CSS', () => {
  it.each([
    ['data:image/png;base64,AAAA', '"data:image/png;base64,AAAA"'],
    ['a") ; color: red; x: url("b', '"a\\") ; color: red; x: url(\\"b"'],
    ['back\\slash', '"back\\\\slash"'],
    ['line\nbreak', '"line\\a break"'],
  ])('quotes %j so it stays one string', (value, expected) => {
    expect(cssString(value)).toBe(expected)
  })

  it('darkens an imported picture and keeps its address quoted', () => {
    expect(imageBackground('data:image/png;base64,AA')).toBe(
      'linear-gradient(rgba(2, 6, 23, 0.32), rgba(2, 6, 23, 0.32)), url("data:image/png;base64,AA") center / cover',
    )
  })

  it.each([
    ['#1E40AF', '#1E40AF'],
    [' #0f766e ', '#0f766e'],
    ['#fff', '#111827'],
    ['linear-gradient(135deg, #111827 0%, #0f766e 100%)', '#111827'],
  ])('shows %j in the colour picker as %s', (background, expected) => {
    expect(pickerColour(background)).toBe(expected)
  })
})

describe('preview stage', () => {
  it.each([
    [960, 600, { scale: 0.5, offsetX: 0, offsetY: 30 }],
    [1920, 1080, { scale: 1, offsetX: 0, offsetY: 0 }],
    [1000, 270, { scale: 0.25, offsetX: 260, offsetY: 0 }],
  ])('fits the stage into %s × %s', (width, height, expected) => {
    expect(fitStage(width, height)).toEqual(expected)
  })

  it.each([
    [-500, 900, 220],
    [400.6, 900, 401],
    [5000, 900, 720],
    [5000, null, 540],
    [5000, 300, 220],
  ])('keeps a dragged height of %s in a column of %s at %s', (wanted, column, expected) => {
    expect(clampPreviewHeight(wanted, column)).toBe(expected)
  })
})
