import { describe, expect, it } from 'vitest'
import { BIBLE_BOOKS } from '@/bible/bibleService'
import { parseReference, resolveBookCode } from '@/bible/referenceParser'

describe('parseReference', () => {
  it.each([
    ['John 3:16', { book: 'JHN', chapter: 3, verse: 16 }],
    ['  john   3 : 16  ', { book: 'JHN', chapter: 3, verse: 16 }],
    ['Psalm 23', { book: 'PSA', chapter: 23 }],
    ['Jo 1', { book: 'JOS', chapter: 1 }], // the first book whose name starts with "jo"
    ['Jud 1', { book: 'JUD', chapter: 1 }], // a code wins over Judges
    ['1 John 4:8', { book: '1JN', chapter: 4, verse: 8 }],
    ['1 sa 17', { book: '1SA', chapter: 17 }],
    ['Song of Songs 2', { book: 'SNG', chapter: 2 }],
    ['Phil 4:13', { book: 'PHP', chapter: 4, verse: 13 }],
    ['Genesis1 2', { book: 'GEN', chapter: 2 }],
    ['Rev 22:999', { book: 'REV', chapter: 22, verse: 999 }], // verses are not counted
    // Short forms that no book name starts with.
    ['Jn 3:16', { book: 'JHN', chapter: 3, verse: 16 }],
    ['Mt 5', { book: 'MAT', chapter: 5 }],
    ['Mk 1:1', { book: 'MRK', chapter: 1, verse: 1 }],
    ['Lk 2', { book: 'LUK', chapter: 2 }],
    ['1 Cor 13', { book: '1CO', chapter: 13 }],
    ['Ps 119', { book: 'PSA', chapter: 119 }],
    ['Dt 6:4', { book: 'DEU', chapter: 6, verse: 4 }],
    ['1 Kgs 18', { book: '1KI', chapter: 18 }],
    ['Rm 8:28', { book: 'ROM', chapter: 8, verse: 28 }],
    ['1 Thess 4', { book: '1TH', chapter: 4 }],
    ['Jm 1', { book: 'JAS', chapter: 1 }],
    // Short forms never take a prefix's place.
    ['Ex 20', { book: 'EXO', chapter: 20 }],
    ['Jud 1:3', { book: 'JUD', chapter: 1, verse: 3 }],
  ])('%j is %j', (text, expected) => {
    expect(parseReference(text, BIBLE_BOOKS)).toEqual(expected)
  })

  it.each([
    ['Ps 151'], // Psalms has 150 chapters
    ['John 3:16-18'], // ranges are not references
    ['Jn 3:16-18'],
    ['Mt 29'], // Matthew has 28 chapters
    ['John'],
    ['John 3:'],
    ['John 1000'],
    ['Genesis1'],
    ['love one another'],
    ['Nowhere 3'],
    ['... 3'],
    [''],
  ])('%j is not a reference', (text) => {
    expect(parseReference(text, BIBLE_BOOKS)).toBeNull()
  })

  it('knows only the books of the list it is given', () => {
    const nt = BIBLE_BOOKS.filter((book) => book.testament === 'NT')
    expect(parseReference('Ps 23', nt)).toBeNull()
    expect(parseReference('Jo 1', nt)).toEqual({ book: 'JHN', chapter: 1 })
    expect(parseReference('John 3', [])).toBeNull()
  })
})

describe('resolveBookCode', () => {
  it.each([
    ['jhn', 'JHN'],
    ['Gen', 'GEN'],
    ['Genesis1', 'GEN'],
    ['canticles', 'SNG'],
    ['1 Corinthians', '1CO'],
    ['3 john', '3JN'],
    ['Revelations', 'REV'],
    ['Hezekiah', null],
  ])('%j resolves to %j', (part, code) => {
    expect(resolveBookCode(part, BIBLE_BOOKS)).toBe(code)
  })
})
