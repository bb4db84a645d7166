// Choosing songs while a pack song's lyrics are still on their way: the
// latest choice is what the presenter shows, however late the lyrics arrive.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { installFakeBroadcastChannel, resetFakeHost } from '../../support/displayFakes'
import { useMemoryStorage } from '../../support/memoryStorage'
import type { Song, SongSection } from '@/presentation/songs/songTypes'

vi.mock('@/core/native', async () => (await import('../../support/displayFakes')).nativeModuleMock())
vi.mock('@/core/platform', async () => (await import('../../support/displayFakes')).platformModuleMock())

const { usePresenterStore } = await import('@/presentation/presenterStore')
const { useLanguageSongsStore } = await import('@/presentation/songs/languageSongsStore')
const { useSongChoice } = await import('@/presentation/songs/useSongChoice')
const { useOToast } = await import('@/shell/useOToast')

const packSong = (n: number): Song => ({ id: `lang-tamil-${n}`, title: `Pack ${n}`, sections: [], isCustom: false })
const hymn: Song = { id: 'amazing-grace', title: 'Amazing Grace', sections: [{ type: 'verse', label: 'Verse 1', text: 'Amazing grace' }] }
const lyrics = (text: string): SongSection[] => [{ type: 'verse', label: 'Verse 1', text }]

/** Lyrics fetches the test answers by hand, in any order. */
function slowLyrics() {
  const pending = new Map<string, { resolve: (s: SongSection[]) => void; reject: (e: Error) => void }>()
  vi.spyOn(useLanguageSongsStore(), 'loadSongById').mockImplementation(
    (id: string) => new Promise((resolve, reject) => pending.set(id, { resolve, reject })),
  )
  return pending
}

const shown = () => usePresenterStore().session.slides.map((slide) => slide.verseRef)
let toasts: string[]

beforeEach(() => {
  resetFakeHost(false)
  installFakeBroadcastChannel()
  useMemoryStorage()
  setActivePinia(createPinia())
  toasts = []
  const queue = useOToast()
  for (const type of ['success', 'error'] as const) {
    vi.spyOn(queue, type).mockImplementation((title: string) => {
      toasts.push(title)
      return 0
    })
  }
})

describe('useSongChoice', () => {
  it('puts a fetched pack song on screen when nothing else was chosen meanwhile', async () => {
    const pending = slowLyrics()
    const { chooseSong, fetchingId } = useSongChoice()
    const outcome = chooseSong(packSong(1))
    expect(fetchingId.value).toBe('lang-tamil-1')
    pending.get('lang-tamil-1')!.resolve(lyrics('Yesuve'))
    expect(await outcome).toBe('loaded')
    expect(shown()).toEqual(['song.lang-tamil-1.0'])
    expect(fetchingId.value).toBeNull()
  })

  it.each([
    ['another song', async (choose: (s: Song) => Promise<unknown>) => void (await choose(hymn)), ['song.amazing-grace.0']],
    [
      'a chapter',
      async () => usePresenterStore().loadSlides([{ source: 'scripture', verseRef: 'John.3.16', book: 'John', chapter: 3, verse: 16, text: 'For God so loved' }]),
      ['John.3.16'],
    ],
  ])('keeps %s chosen while a pack song loads, when its lyrics arrive later', async (_name, chooseOther, expected) => {
    const pending = slowLyrics()
    const { chooseSong } = useSongChoice()
    const slow = chooseSong(packSong(1))
    await chooseOther(chooseSong)
    pending.get('lang-tamil-1')!.resolve(lyrics('Yesuve'))
    expect(await slow).toBe('superseded')
    expect(shown()).toEqual(expected)
  })

  it('of two pack songs answered out of order, shows the one chosen last; a superseded failure says nothing', async () => {
    const pending = slowLyrics()
    const { chooseSong, fetchingId } = useSongChoice()
    const first = chooseSong(packSong(1))
    const second = chooseSong(packSong(2))
    pending.get('lang-tamil-2')!.resolve(lyrics('Second'))
    expect(await second).toBe('loaded')
    pending.get('lang-tamil-1')!.resolve(lyrics('First'))
    expect(await first).toBe('superseded')
    expect(shown()).toEqual(['song.lang-tamil-2.0'])

    const third = chooseSong(packSong(3))
    const fourth = chooseSong(packSong(4))
    pending.get('lang-tamil-3')!.reject(new Error('offline'))
    expect(await third).toBe('superseded')
    expect(fetchingId.value).toBe('lang-tamil-4')
    pending.get('lang-tamil-4')!.reject(new Error('offline'))
    expect(await fourth).toBe('failed')
    expect(toasts.filter((title) => title === 'Could not load song')).toHaveLength(1)
    expect(shown()).toEqual(['song.lang-tamil-2.0'])
  })
})
