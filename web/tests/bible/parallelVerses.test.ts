import { describe, expect, it } from 'vitest'
import type { BibleVerse } from '@/bible/bibleService'
import { alignVerses } from '@/bible/parallelVerses'

const v = (verse: number, text: string): BibleVerse => ({ book: 'Acts', chapter: 8, verse, text })

describe('alignVerses', () => {
  it('keeps verses beside their own number when one translation leaves a verse out (WEB has no Acts 8:37)', () => {
    const kjv = [v(36, 'See, here is water'), v(37, 'If thou believest'), v(38, 'And he commanded')]
    const web = [v(36, 'Behold, here is water.'), v(38, 'He commanded the chariot')]
    expect(alignVerses(kjv, web).map((r) => [r.verse, r.left?.text ?? null, r.right?.text ?? null])).toEqual([
      [36, 'See, here is water', 'Behold, here is water.'],
      [37, 'If thou believest', null],
      [38, 'And he commanded', 'He commanded the chariot'],
    ])
  })

  it('orders by verse number whatever order each side came in, and takes a side missing altogether', () => {
    expect(alignVerses([v(2, 'b'), v(1, 'a')], []).map((r) => [r.verse, r.left?.text, r.right])).toEqual([
      [1, 'a', null],
      [2, 'b', null],
    ])
    expect(alignVerses([], [v(3, 'c')]).map((r) => [r.verse, r.left, r.right?.text])).toEqual([[3, null, 'c']])
  })
})
