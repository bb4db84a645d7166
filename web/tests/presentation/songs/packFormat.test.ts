// Pack file names and song files, as tables of real-looking names and lyrics.
import { describe, expect, it } from 'vitest'
import { parsePackPath, parseSongFile } from '@/presentation/songs/packFormat'

describe('pack file names', () => {
  it.each([
    [
      'Latin title only',
      'txt/12 Yesu Nallavan VV Malayalam 2019 345.txt',
      { id: 'lang-malayalam-345', title: 'Yesu Nallavan', nativeTitle: '', language: 'Malayalam' },
    ],
    [
      'Latin title, then the native one: split at the first native letter',
      'txt/7 Yesu Nallavan യേശു നല്ലവൻ VV Malayalam 2021 88.txt',
      { id: 'lang-malayalam-88', title: 'Yesu Nallavan', nativeTitle: 'യേശു നല്ലവൻ', language: 'Malayalam' },
    ],
    [
      'a name that begins in the native script stays whole',
      'txt/3 இயேசு நல்லவர் Yesu Nallavar VV Tamil 2020 1203.txt',
      { id: 'lang-tamil-1203', title: 'இயேசு நல்லவர் Yesu Nallavar', nativeTitle: '', language: 'Tamil' },
    ],
    [
      'Devanagari counts as native; extra white space is no part of either title',
      'txt/41   Prabhu Yeshu   प्रभु यीशु   VV  Hindi  2018  9.txt',
      { id: 'lang-hindi-9', title: 'Prabhu Yeshu', nativeTitle: 'प्रभु यीशु', language: 'Hindi' },
    ],
    ['the shortest name wins when "VV" appears in it', 'txt/5 Stand VV Strong VV Tamil 2019 12.txt', { title: 'Stand VV Strong' }],
  ])('%s', (_case, path, expected) => {
    expect(parsePackPath(path)).toMatchObject({ ...expected, filePath: path })
  })

  it.each([
    ['no leading number', 'txt/Yesu Nallavan VV Malayalam 2019 345.txt'],
    ['a three-digit year field', 'txt/12 Yesu Nallavan VV Malayalam 219 345.txt'],
    ['a language that has no pack', 'txt/12 Yesu Nallavan VV Telugu 2019 345.txt'],
    ['no song number', 'txt/12 Yesu Nallavan VV Malayalam 2019.txt'],
    ['no name', 'txt/12 VV Malayalam 2019 345.txt'],
  ])('refuses %s', (_case, path) => {
    expect(parsePackPath(path)).toBeNull()
  })
})

describe('song files', () => {
  it('keeps only the native lines of a native file, first verse of each number, one chorus', () => {
    const file = [
      'യേശു എൻ രക്ഷകൻ',
      'Yesu en rakshakan',
      'Jesus my saviour',
      '',
      '1 എൻ ജീവിതം നിനക്കായ്',
      'En jeevitham ninakkay',
      'എൻ സ്നേഹം നിനക്കായ്',
      '',
      '2 കൃപയാൽ രക്ഷിച്ചു',
      'Krupayal rakshichu',
      '',
      '2 കൃപയാൽ വീണ്ടും',
      '',
      'രണ്ടാം പല്ലവി',
      '',
      '3 Only a transliteration here',
    ].join('\r\n')
    expect(parseSongFile(file)).toEqual([
      { type: 'chorus', label: 'Chorus', text: 'യേശു എൻ രക്ഷകൻ' },
      { type: 'verse', label: 'Verse 1', text: 'എൻ ജീവിതം നിനക്കായ്\nഎൻ സ്നേഹം നിനക്കായ്' },
      { type: 'verse', label: 'Verse 2', text: 'കൃപയാൽ രക്ഷിച്ചു' },
    ])
  })

  it('keeps every line of a Latin file and strips verse numbers from each line', () => {
    const file = '1 Amazing grace how sweet\n  that saved a wretch  \n\nRefrain line one\nRefrain line two\n\n02 Twas grace\n'
    expect(parseSongFile(file)).toEqual([
      { type: 'verse', label: 'Verse 1', text: 'Amazing grace how sweet\nthat saved a wretch' },
      { type: 'chorus', label: 'Chorus', text: 'Refrain line one\nRefrain line two' },
      { type: 'verse', label: 'Verse 2', text: 'Twas grace' },
    ])
  })

  it.each([
    ['a native file whose blocks hold no native line after the number', '1 2\nയേശു\n', [{ type: 'verse', label: 'Verse 1', text: 'യേശു' }]],
    ['only blank lines', '  \n\n ', [{ type: 'verse', label: 'Verse 1', text: '' }]],
  ])('falls back to the whole text: %s', (_case, file, expected) => {
    expect(parseSongFile(file)).toEqual(expected)
  })
})
