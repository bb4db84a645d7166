// Store "languageSongs": the optional language song packs. Downloading a pack
// fetches only its index (thousands of names); each song's lyrics are fetched
// the first time it is presented and cached per language. What is installed
// survives restarts; a failed download leaves stored packs as they were.
import { defineStore } from 'pinia'
import { computed, reactive, ref } from 'vue'
import { songPackApiBase, songPackRawBase, songPackRepo } from '../../core/config'
import { storageGetJson, storageRemove, storageSetJson } from '../../core/storage'
import { parseSongFile, PACK_LANGUAGES, type LanguagePackSong, type PackLanguage } from './packFormat'
import { cacheSong, packSongCacheRecord, readPackSongCache } from './packSongCache'
import { fetchPackIndex, fetchSongText, type PackSource } from './packRepository'
import type { Song, SongSection } from './songTypes'

export type PackStatus = 'idle' | 'downloading' | 'ready' | 'error'

export interface LanguagePackState {
  status: PackStatus
  songs: LanguagePackSong[]
  error: string | null
  /** When the last download of this run succeeded. */
  downloadedAt: string | null
}

export const ENABLED_PACKS_KEY = 'orlavex:lang-packs:enabled'
export const packMetaKey = (language: PackLanguage) => `orlavex:lang-packs:${language.toLowerCase()}:meta`
export const packContentKey = (language: PackLanguage) => `orlavex:lang-packs:${language.toLowerCase()}:content`

export const DOWNLOAD_FAILED_MESSAGE = 'Download failed. Check your connection.'

/** Where packs are read from; tests point it elsewhere. */
export function defaultPackSource(): PackSource {
  return { apiBase: songPackApiBase, rawBase: songPackRawBase, repo: songPackRepo }
}

function readEnabled(): PackLanguage[] {
  const stored = storageGetJson<unknown>(ENABLED_PACKS_KEY, [])
  if (!Array.isArray(stored)) return []
  return PACK_LANGUAGES.filter((language) => stored.includes(language))
}

function readEntry(value: unknown, language: PackLanguage): LanguagePackSong | null {
  if (value === null || typeof value !== 'object') return null
  const { id, title, nativeTitle, filePath } = value as Record<string, unknown>
  if (typeof id !== 'string' || typeof title !== 'string' || typeof filePath !== 'string') return null
  return { id, title, nativeTitle: typeof nativeTitle === 'string' ? nativeTitle : '', language, filePath }
}

function readMeta(language: PackLanguage): LanguagePackSong[] {
  const stored = storageGetJson<unknown>(packMetaKey(language), [])
  if (!Array.isArray(stored)) return []
  return stored.map((entry) => readEntry(entry, language)).filter((entry): entry is LanguagePackSong => entry !== null)
}

function messageOf(failure: unknown): string {
  return failure instanceof Error && failure.message ? failure.message : DOWNLOAD_FAILED_MESSAGE
}

export const useLanguageSongsStore = defineStore('languageSongs', () => {
  const enabled = ref(new Set<PackLanguage>(readEnabled()))
  const packs = reactive({} as Record<PackLanguage, LanguagePackState>)
  const caches = new Map<PackLanguage, Map<string, SongSection[]>>()
  // Bumped when a cache changes, so that allLanguageSongs shows newly fetched lyrics.
  const cacheVersion = ref(0)
  let source: PackSource = defaultPackSource()

  for (const language of PACK_LANGUAGES) {
    const installed = enabled.value.has(language)
    packs[language] = {
      status: installed ? 'ready' : 'idle',
      songs: installed ? readMeta(language) : [],
      error: null,
      downloadedAt: null,
    }
    caches.set(language, readPackSongCache(storageGetJson<unknown>(packContentKey(language), null)))
  }

  function saveEnabled(): void {
    storageSetJson(
      ENABLED_PACKS_KEY,
      PACK_LANGUAGES.filter((language) => enabled.value.has(language)),
    )
  }

  const running = new Map<PackLanguage, Promise<void>>()

  /** Fetches a pack's index and installs it; the outcome is in `packs[language]`. */
  function downloadPack(language: PackLanguage): Promise<void> {
    const already = running.get(language)
    if (already) return already
    const download = (async () => {
      const pack = packs[language]
      pack.status = 'downloading'
      pack.error = null
      try {
        const songs = await fetchPackIndex(language, source)
        pack.songs = songs
        pack.status = 'ready'
        pack.downloadedAt = new Date().toISOString()
        enabled.value.add(language)
        storageSetJson(packMetaKey(language), songs)
        saveEnabled()
      } catch (failure) {
        pack.status = 'error'
        pack.error = messageOf(failure)
      }
    })().finally(() => running.delete(language))
    running.set(language, download)
    return download
  }

  function removePack(language: PackLanguage): void {
    packs[language] = { status: 'idle', songs: [], error: null, downloadedAt: null }
    enabled.value.delete(language)
    saveEnabled()
    storageRemove(packMetaKey(language))
    storageRemove(packContentKey(language))
    caches.get(language)?.clear()
    cacheVersion.value++
  }

  /** A song's sections from the cache, else fetched, parsed and cached. Fetch failures reach the caller. */
  async function getSongSections(song: LanguagePackSong): Promise<SongSection[]> {
    const cache = caches.get(song.language)!
    const cached = cache.get(song.id)
    if (cached) return cached
    const sections = parseSongFile(await fetchSongText(song, source))
    cacheSong(cache, song.id, sections)
    // A full storage keeps the song in memory for this run only.
    storageSetJson(packContentKey(song.language), packSongCacheRecord(cache))
    cacheVersion.value++
    return sections
  }

  async function loadSongById(id: string): Promise<SongSection[]> {
    for (const language of PACK_LANGUAGES) {
      const song = packs[language].songs.find((entry) => entry.id === id)
      if (song) return getSongSections(song)
    }
    return []
  }

  const allLanguageSongs = computed<Song[]>(() => {
    void cacheVersion.value
    const songs: Song[] = []
    for (const language of PACK_LANGUAGES) {
      const pack = packs[language]
      if (pack.status !== 'ready') continue
      const cache = caches.get(language)!
      for (const entry of pack.songs) {
        const song: Song = {
          id: entry.id,
          title: entry.title || entry.nativeTitle,
          author: `${language} Worship`,
          isCustom: false,
          sections: cache.get(entry.id) ?? [],
        }
        if (entry.nativeTitle) song.nativeTitle = entry.nativeTitle
        songs.push(song)
      }
    }
    return songs
  })

  /** Points the store at another pack repository (tests, or a church's own mirror). */
  function useSource(next: PackSource): void {
    source = next
  }

  return { packs, enabled, downloadPack, removePack, getSongSections, loadSongById, allLanguageSongs, useSource }
})
