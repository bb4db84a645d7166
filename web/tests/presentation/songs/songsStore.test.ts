// The songs store over an in-memory storage: the library order, edits of the
// built-in hymns, custom songs, the repair of whatever was stored, and the
// editor's form rules (next section, year, sections to save).
import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useSongsStore } from '@/presentation/songs/songsStore'
import { CUSTOM_SONGS_KEY, SONG_EDITS_KEY } from '@/presentation/songs/storedSongs'
import { nextSectionDraft, readYear, sectionsToSave, withoutSection, type SectionDraft } from '@/presentation/songs/songForm'
import { songToSlides } from '@/presentation/songs/songSlides'
import { useMemoryStorage, type MemoryStorage } from '../../support/memoryStorage'

let storage: MemoryStorage
const stored = (key: string) => JSON.parse(storage.getItem(key) ?? 'null')
const verse = (text: string, label = 'Verse 1') => ({ type: 'verse' as const, label, text })

beforeEach(() => {
  storage = useMemoryStorage()
  setActivePinia(createPinia())
})

describe('songs store', () => {
  it('lists the five hymns, then custom songs in the order added', () => {
    const songs = useSongsStore()
    songs.addSong({ title: '  Be Thou My Vision ', author: ' ', year: 1905, sections: [verse('  Be Thou my vision  ', ' Verse 1 ')] })
    expect(songs.allSongs.map((song) => song.id).slice(0, 5)).toEqual([
      'amazing-grace', 'holy-holy-holy', 'it-is-well', 'blessed-assurance', 'to-god-be-the-glory',
    ])
    const custom = songs.allSongs[5]
    expect(custom).toEqual({ id: expect.stringMatching(/^custom-[0-9a-f-]{36}$/), title: 'Be Thou My Vision', year: 1905, isCustom: true, sections: [verse('Be Thou my vision')] })
    expect(stored(CUSTOM_SONGS_KEY)).toEqual([custom])
  })

  it('stores an edit of a built-in hymn in its place, never the hymn itself, and keeps it after a restart', () => {
    const songs = useSongsStore()
    expect(songs.updateSong('amazing-grace', { title: 'Amazing Grace (My Chains Are Gone)', sections: [verse('My chains are gone')] })).toBe(true)
    expect(songs.allSongs[0]).toEqual({ id: 'amazing-grace', title: 'Amazing Grace (My Chains Are Gone)', sections: [verse('My chains are gone')] })
    expect(Object.keys(stored(SONG_EDITS_KEY))).toEqual(['amazing-grace'])
    expect(stored(CUSTOM_SONGS_KEY)).toEqual([])

    setActivePinia(createPinia())
    expect(useSongsStore().allSongs[0].title).toBe('Amazing Grace (My Chains Are Gone)')
  })

  it('replaces and removes custom songs but keeps nothing for unknown or pack ids', () => {
    const songs = useSongsStore()
    const { id } = songs.addSong({ title: 'Draft', sections: [verse('la la')] })
    songs.updateSong(id, { title: 'Final', sections: [verse('sing')] })
    expect(songs.customSongs).toEqual([{ id, title: 'Final', sections: [verse('sing')], isCustom: true }])
    expect(songs.updateSong('lang-malayalam-345', { title: 'X', sections: [verse('x')] })).toBe(false)
    expect(songs.isEditable({ id: 'lang-malayalam-345' })).toBe(false)
    songs.removeSong('amazing-grace')
    expect(songs.allSongs).toHaveLength(6)
    songs.removeSong(id)
    expect(songs.customSongs).toEqual([])
    expect(stored(CUSTOM_SONGS_KEY)).toEqual([])
  })

  it('repairs stored songs field by field and drops what cannot be repaired', () => {
    storage.setItem(
      CUSTOM_SONGS_KEY,
      JSON.stringify([
        { id: 'abc', title: 'Wrong id', sections: [verse('x')] },
        { id: 'custom-1', title: 'Blank only', sections: [verse('   ')] },
        { id: 'custom-2', title: '   ', sections: [verse('x')] },
        'not a song',
        {
          id: 'custom-3',
          title: ' Kept ',
          author: 42,
          year: 0,
          sections: [{ text: ' no label ' }, { type: 'tag', label: 'Tag', text: 'odd type' }, { type: 'bridge', label: 'Bridge', text: 5 }],
        },
        { id: 'custom-4', title: 'Year', author: ' Anon ', year: 1990.5, sections: [verse('y')] },
      ]),
    )
    storage.setItem(SONG_EDITS_KEY, JSON.stringify({ 'not-a-hymn': { title: 'Ghost', sections: [verse('boo')] }, 'it-is-well': { title: 'It Is Well', sections: 'none' } }))
    const songs = useSongsStore()
    expect(songs.customSongs).toEqual([
      { id: 'custom-3', title: 'Kept', isCustom: true, sections: [{ type: 'verse', label: 'Verse', text: 'no label' }, { type: 'verse', label: 'Tag', text: 'odd type' }] },
      { id: 'custom-4', title: 'Year', author: 'Anon', isCustom: true, sections: [verse('y')] },
    ])
    expect(songs.songEdits).toEqual({})

    for (const broken of ['{not json', '"a string"', '{"custom-1": 1}']) {
      storage.setItem(CUSTOM_SONGS_KEY, broken)
      storage.setItem(SONG_EDITS_KEY, broken)
      setActivePinia(createPinia())
      expect(useSongsStore().allSongs).toHaveLength(5)
    }
  })

  it('turns a song into one slide per section that names the song', () => {
    const slides = songToSlides({ id: 'custom-9', title: 'Doxology', sections: [verse('Praise God'), { type: 'chorus', label: 'Chorus', text: 'Amen' }] })
    expect(slides).toEqual([
      { source: 'song', verseRef: 'song.custom-9.0', text: 'Praise God', songTitle: 'Doxology', sectionLabel: 'Verse 1' },
      { source: 'song', verseRef: 'song.custom-9.1', text: 'Amen', songTitle: 'Doxology', sectionLabel: 'Chorus' },
    ])
  })
})

describe('song editor form', () => {
  it('offers Chorus, then Verse 2, Verse 3, Bridge, Outro, then Verse 4 from a new form', () => {
    let sections: SectionDraft[] = [{ type: 'verse', label: 'Verse 1', text: '' }]
    const offered: string[] = []
    for (let i = 0; i < 6; i++) {
      const next = nextSectionDraft(sections)
      offered.push(`${next.type}:${next.label}`)
      sections = [...sections, next]
    }
    expect(offered).toEqual(['chorus:Chorus', 'verse:Verse 2', 'verse:Verse 3', 'bridge:Bridge', 'outro:Outro', 'verse:Verse 4'])
  })

  it('replaces the only section by a fresh first verse, and otherwise removes the one asked for', () => {
    expect(withoutSection([{ type: 'chorus', label: 'Chorus', text: 'x' }], 0)).toEqual([{ type: 'verse', label: 'Verse 1', text: '' }])
    expect(withoutSection([verse('a'), verse('b', 'Verse 2')], 0)).toEqual([verse('b', 'Verse 2')])
  })

  it.each([
    ['', { ok: true, year: undefined }],
    ['  1779 ', { ok: true, year: 1779 }],
    ['1990s', { ok: true, year: 1990 }],
    ['0', { ok: false }],
    ['-5', { ok: false }],
    ['abc', { ok: false }],
  ])('reads the year %j', (text, expected) => {
    expect(readYear(text)).toEqual(expected)
  })

  it('labels unlabelled sections by their type and leaves out empty lyrics', () => {
    expect(sectionsToSave([{ type: 'bridge', label: '  ', text: ' Bridge words ' }, { type: 'verse', label: 'Verse 2', text: '  ' }])).toEqual([
      { type: 'bridge', label: 'bridge', text: 'Bridge words' },
    ])
  })
})
