// Importing OpenLyrics and ChordPro files from small real-looking fixtures:
// what is sung survives with its section labels, chords and comments do not,
// and a file that is not a song is refused with its name and the reason.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { importSongFiles } from '@/presentation/songs/songImport'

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
