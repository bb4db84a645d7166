// Importing OpenLyrics and ChordPro files from small real-looking fixtures:
// what is sung survives with its section labels, chords and comments do not,
// and a file that is not a song is refused with its name and the reason.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { importedSummary, importSongFiles, MAX_SONG_FILE_BYTES, MAX_SONG_SECTIONS } from '@/presentation/songs/songImport'

const fixture = (name: string) => ({ name, text: readFileSync(join(__dirname, 'fixtures', name), 'utf8') })

describe('song import', () => {
  it('reads an OpenLyrics song: chords and comments dropped, multi-part verses joined, labels from the verse names', () => {
    const { songs, errors } = importSongFiles([fixture('come-thou-fount.xml')])
    expect(errors).toEqual([])
    expect(songs).toEqual([
      {
        title: 'Come, Thou Fount of Every Blessing',
        author: 'Robert Robinson',
        year: 1758,
        sections: [
          { type: 'verse', label: 'Verse 1', text: 'Come, thou Fount of every blessing,\nTune my heart to sing thy grace;' },
          { type: 'chorus', label: 'Chorus', text: 'Streams of mercy, never ceasing,\nCall for songs of loudest praise.' },
          { type: 'verse', label: 'Verse 2', text: "Here I raise my Ebenezer;\nHither by thy help I'm come." },
          { type: 'bridge', label: 'Bridge', text: 'Prone to wander, Lord, I feel it,\nProne to leave the God I love.' },
        ],
      },
    ])
  })

  it('reads a ChordPro song: chords, comments, tablature and the chorus call dropped; marked sections kept with labels', () => {
    const { songs, errors } = importSongFiles([fixture('doxology.cho')])
    expect(errors).toEqual([])
    expect(songs[0]).toEqual({
      title: 'Praise God, from Whom All Blessings Flow',
      author: 'Thomas Ken',
      year: 1674,
      sections: [
        { type: 'verse', label: 'Verse 1', text: 'Praise God, from whom all blessings flow;\nPraise Him, all creatures here below;' },
        { type: 'chorus', label: 'Chorus', text: 'Praise Him above, ye heavenly host;\nPraise Father, Son, and Holy Ghost.' },
        { type: 'bridge', label: 'Amen', text: 'A-men.' },
      ],
    })
  })

  it('reads an older OpenLyrics song with one <line> per line, keeping one language of verses sung in two', () => {
    const { songs, errors } = importSongFiles([fixture('be-thou-my-vision-0.7.xml')])
    expect(errors).toEqual([])
    expect(songs[0].title).toBe('Be Thou My Vision')
    expect(songs[0].sections).toEqual([
      { type: 'verse', label: 'Verse 1', text: 'Be Thou my vision, O Lord of my heart;\nNaught be all else to me, save that Thou art.' },
      { type: 'verse', label: 'Verse 2', text: 'Be Thou my wisdom, and Thou my true word;\nI ever with Thee and Thou with me, Lord.' },
    ])
  })

  it('refuses a file too large to be a song, or with more sections than a song can have, before it freezes the editor', () => {
    // Ten thousand lines, a blank line after every second: five thousand verses.
    const lines = Array.from({ length: 10_000 }, (_, i) => (i % 2 === 1 ? '' : `[G]Line ${i} of a very long song`))
    const huge = `{title: Endless}\n${lines.join('\n')}`
    const sections = `{title: Many}\n${Array.from({ length: MAX_SONG_SECTIONS + 1 }, (_, i) => `Verse line ${i}`).join('\n\n')}`
    const atLimit = `{title: Long but fine}\n${Array.from({ length: MAX_SONG_SECTIONS }, (_, i) => `Verse line ${i}`).join('\n\n')}`
    const { songs, errors } = importSongFiles([
      { name: 'endless.cho', text: huge },
      { name: 'many.cho', text: sections },
      { name: 'video.xml', text: '', size: 48_000_000 },
      { name: 'fine.cho', text: atLimit },
    ])
    expect(songs.map((song) => [song.title, song.sections.length])).toEqual([['Long but fine', MAX_SONG_SECTIONS]])
    expect(errors).toEqual([
      `endless.cho: it has more than ${MAX_SONG_SECTIONS} sections; a song can have at most ${MAX_SONG_SECTIONS}.`,
      `many.cho: it has more than ${MAX_SONG_SECTIONS} sections; a song can have at most ${MAX_SONG_SECTIONS}.`,
      'video.xml: it is 48,000 KB, too large for a song file (at most 200 KB).',
    ])
    expect(importSongFiles([{ name: 'big.cho', text: `{title: Big}\n${'x'.repeat(MAX_SONG_FILE_BYTES)}` }]).errors).toEqual([
      'big.cho: it is 201 KB, too large for a song file (at most 200 KB).',
    ])
  })

  it.each([
    [[{ title: 'Doxology' }], 'Doxology added to the library.'],
    [[{ title: 'A' }, { title: 'B' }], '2 songs added to the library.'],
  ])('sums up what was imported', (songs, text) => {
    expect(importedSummary(songs)).toBe(text)
  })

  it('imports the good files of a batch and names each bad file with its problem', () => {
    const { songs, errors } = importSongFiles([
      fixture('broken.xml'),
      fixture('doxology.cho'),
      fixture('not-a-song.xml'),
      fixture('shopping-list.txt'),
      fixture('untitled.cho'),
      { name: 'photo.cho', text: '\u0089PNG\r\n\u001a\n\u0000\u0000' },
      { name: 'empty.xml', text: '<song><properties><titles><title>Empty</title></titles></properties><lyrics/></song>' },
    ])
    expect(songs.map((song) => song.title)).toEqual(['Praise God, from Whom All Blessings Flow'])
    expect(errors).toEqual([
      'broken.xml: the XML is not well formed.',
      'not-a-song.xml: it is XML but not an OpenLyrics song (no <song> element).',
      'shopping-list.txt: it is neither an OpenLyrics nor a ChordPro file.',
      'untitled.cho: the song has no {title} directive.',
      'photo.cho: it is a binary file, not song text.',
      'empty.xml: the song has no lyrics.',
    ])
  })
})
