// The languageSongs store over a fake network and an in-memory storage: installing,
// restarting, failing, removing, and the 150-song cache.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import {
  ENABLED_PACKS_KEY,
  packContentKey,
  packMetaKey,
  useLanguageSongsStore,
} from '@/presentation/songs/languageSongsStore'
import { MAX_CACHED_PACK_SONGS } from '@/presentation/songs/packSongCache'
import type { LanguagePackSong } from '@/presentation/songs/packFormat'
import { useMemoryStorage, type MemoryStorage } from '../../support/memoryStorage'

let storage: MemoryStorage

const SOURCE = { apiBase: 'https://code.test', rawBase: 'https://raw.test', repo: 'choir/packs' }

function treeOf(paths: string[]) {
  return { tree: paths.map((path) => ({ path, type: 'blob' })) }
}

/** A fake network: the tree for listings, and "1 <file name>" for every song file. */
function serve(tree: unknown, status = 200) {
  const fetch = vi.fn(async (url: string) => {
    if (url.includes('/git/trees/')) return new Response(JSON.stringify(tree), { status })
    const name = decodeURIComponent(url.slice(url.lastIndexOf('/') + 1))
    return new Response(`1 ${name}`, { status: 200 })
  })
  return fetch
}

function store(fetch?: ReturnType<typeof serve>) {
  const songs = useLanguageSongsStore()
  songs.useSource({ ...SOURCE, fetch: fetch as unknown as typeof globalThis.fetch })
  return songs
}

const entry = (n: number): LanguagePackSong => ({
  id: `lang-tamil-${n}`,
  title: `Song ${n}`,
  nativeTitle: '',
  language: 'Tamil',
  filePath: `txt/${n} Song ${n} VV Tamil 2020 ${n}.txt`,
})

beforeEach(() => {
  storage = useMemoryStorage()
  setActivePinia(createPinia())
})

describe('languageSongs store', () => {
  it('installs a downloaded pack, survives a restart and forgets everything on removal', async () => {
    const fetch = serve(
      treeOf([
        'txt/12 Yesu Nallavan VV Malayalam 2019 345.txt',
        'txt/7 Yesu Nallavan യേശു നല്ലവൻ VV Malayalam 2021 88.txt',
        'txt/3 Karthar En Meippar VV Tamil 2020 17.txt',
      ]),
    )
    const songs = store(fetch)
    const pending = songs.downloadPack('Malayalam')
    expect(songs.packs.Malayalam.status).toBe('downloading')
    await pending
    expect(songs.packs.Malayalam).toMatchObject({ status: 'ready', error: null })
    expect(songs.packs.Malayalam.songs.map((song) => song.id)).toEqual(['lang-malayalam-345', 'lang-malayalam-88'])
    expect(JSON.parse(storage.getItem(ENABLED_PACKS_KEY)!)).toEqual(['Malayalam'])
    expect(songs.allLanguageSongs.map((song) => [song.title, song.nativeTitle, song.author])).toEqual([
      ['Yesu Nallavan', undefined, 'Malayalam Worship'],
      ['Yesu Nallavan', 'യേശു നല്ലവൻ', 'Malayalam Worship'],
    ])
    await songs.loadSongById('lang-malayalam-88')

    setActivePinia(createPinia())
    const restarted = store()
    expect(restarted.packs.Malayalam.status).toBe('ready')
    expect(restarted.packs.Malayalam.downloadedAt).toBeNull()
    expect(restarted.allLanguageSongs[1].sections).toHaveLength(1)
    expect(restarted.packs.Tamil.status).toBe('idle')

    restarted.removePack('Malayalam')
    expect(restarted.packs.Malayalam).toEqual({ status: 'idle', songs: [], error: null, downloadedAt: null })
    expect(restarted.allLanguageSongs).toEqual([])
    expect(JSON.parse(storage.getItem(ENABLED_PACKS_KEY)!)).toEqual([])
    expect([storage.getItem(packMetaKey('Malayalam')), storage.getItem(packContentKey('Malayalam'))]).toEqual([null, null])
  })

  it.each([
    ['a refused listing', serve({}, 403), 'GitHub API error: 403'],
    ['a network failure without a message', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))), 'Download failed. Check your connection.'],
  ])('a failed download (%s) leaves the installed pack stored as it was', async (_case, fetch, message) => {
    storage.setItem(ENABLED_PACKS_KEY, JSON.stringify(['Tamil']))
    storage.setItem(packMetaKey('Tamil'), JSON.stringify([entry(1)]))
    const songs = store(fetch as ReturnType<typeof serve>)
    await songs.downloadPack('Tamil')
    expect(songs.packs.Tamil).toMatchObject({ status: 'error', error: message })
    expect(songs.allLanguageSongs).toEqual([])
    expect(JSON.parse(storage.getItem(packMetaKey('Tamil'))!)).toEqual([entry(1)])
    expect(JSON.parse(storage.getItem(ENABLED_PACKS_KEY)!)).toEqual(['Tamil'])
  })

  it('reads broken stored packs as empty', () => {
    storage.setItem(ENABLED_PACKS_KEY, '{"Tamil":true}')
    storage.setItem(packMetaKey('Hindi'), 'not json')
    storage.setItem(packContentKey('Tamil'), '[1,2]')
    const songs = store()
    expect(Object.values(songs.packs).map((pack) => pack.status)).toEqual(['idle', 'idle', 'idle'])
    storage.setItem(ENABLED_PACKS_KEY, '["Hindi","Klingon"]')
    setActivePinia(createPinia())
    expect(store().packs.Hindi).toMatchObject({ status: 'ready', songs: [] })
  })

  it('caches 150 songs per language: the 151st evicts the first fetched, which is then fetched again', async () => {
    const fetch = serve(treeOf([]))
    const songs = store(fetch)
    for (let n = 1; n <= MAX_CACHED_PACK_SONGS + 1; n++) await songs.getSongSections(entry(n))
    const stored = JSON.parse(storage.getItem(packContentKey('Tamil'))!)
    expect(Object.keys(stored)).toHaveLength(MAX_CACHED_PACK_SONGS)
    expect(stored['lang-tamil-1']).toBeUndefined()
    expect(Object.keys(stored)[0]).toBe('lang-tamil-2')

    fetch.mockClear()
    expect(await songs.getSongSections(entry(2))).toEqual([{ type: 'verse', label: 'Verse 1', text: '2 Song 2 VV Tamil 2020 2.txt' }])
    expect(fetch).not.toHaveBeenCalled()
    await songs.getSongSections(entry(1))
    expect(fetch).toHaveBeenCalledTimes(1)
  })

  it('lets a song fetch failure reach the caller and caches nothing', async () => {
    const fetch = vi.fn(async () => new Response('', { status: 404 }))
    const songs = store(fetch as unknown as ReturnType<typeof serve>)
    await expect(songs.getSongSections(entry(5))).rejects.toThrow('Failed to fetch song content: 404')
    expect(storage.getItem(packContentKey('Tamil'))).toBeNull()
    expect(await songs.loadSongById('lang-tamil-999')).toEqual([])
  })
})
