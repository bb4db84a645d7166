// Store "songs": the one song list of the presenter's Songs tab. It joins the
// built-in hymns (each shown in the user's edited version where there is one),
// the user's own songs and the songs of installed language packs. Custom songs
// and edits are written whole after every change.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { storageGetJson, storageSetJson } from '../../core/storage'
import { BUILT_IN_SONGS, isBuiltInSongId } from './builtInSongs'
import { useLanguageSongsStore } from './languageSongsStore'
import { CUSTOM_ID_PREFIX, CUSTOM_SONGS_KEY, readCustomSongs, readSongEdits, SONG_EDITS_KEY, type SongEdit } from './storedSongs'
import type { Song, SongSection } from './songTypes'

/** What the editor and the importers hand over. */
export interface SongFields {
  title: string
  author?: string
  year?: number
  sections: SongSection[]
}

function cleaned(fields: SongFields): SongEdit {
  const song: SongEdit = {
    title: fields.title.trim(),
    sections: fields.sections.map((section) => ({ type: section.type, label: section.label.trim(), text: section.text.trim() })),
  }
  const author = fields.author?.trim()
  if (author) song.author = author
  if (fields.year !== undefined) song.year = fields.year
  return song
}

const copySections = (sections: SongSection[]): SongSection[] => sections.map((section) => ({ ...section }))

export const useSongsStore = defineStore('songs', () => {
  const customSongs = ref<Song[]>(readCustomSongs(storageGetJson<unknown>(CUSTOM_SONGS_KEY, [])))
  const songEdits = ref<Record<string, SongEdit>>(readSongEdits(storageGetJson<unknown>(SONG_EDITS_KEY, {})))
  const languageSongs = useLanguageSongsStore()

  function save(): void {
    storageSetJson(CUSTOM_SONGS_KEY, customSongs.value)
    storageSetJson(SONG_EDITS_KEY, songEdits.value)
  }

  const builtIns = computed<Song[]>(() =>
    BUILT_IN_SONGS.map((song) => {
      const edit = songEdits.value[song.id]
      if (!edit) return { ...song, sections: copySections(song.sections) }
      const edited: Song = { id: song.id, title: edit.title, sections: copySections(edit.sections) }
      if (edit.author !== undefined) edited.author = edit.author
      if (edit.year !== undefined) edited.year = edit.year
      return edited
    }),
  )

  const allSongs = computed<Song[]>(() => [...builtIns.value, ...customSongs.value, ...languageSongs.allLanguageSongs])

  /** Adds a custom song and returns it. */
  function addSong(fields: SongFields): Song {
    const song: Song = { id: `${CUSTOM_ID_PREFIX}${crypto.randomUUID()}`, ...cleaned(fields), isCustom: true }
    customSongs.value = [...customSongs.value, song]
    save()
    return song
  }

  /** Replaces a custom song or stores an edit of a built-in hymn; other ids (pack songs) change nothing. */
  function updateSong(id: string, fields: SongFields): boolean {
    let changed = false
    const at = customSongs.value.findIndex((song) => song.id === id)
    if (at >= 0) {
      const next = [...customSongs.value]
      next[at] = { id, ...cleaned(fields), isCustom: true }
      customSongs.value = next
      changed = true
    } else if (isBuiltInSongId(id)) {
      songEdits.value = { ...songEdits.value, [id]: cleaned(fields) }
      changed = true
    }
    save()
    return changed
  }

  function removeSong(id: string): void {
    customSongs.value = customSongs.value.filter((song) => song.id !== id)
    save()
  }

  /** Whether the library keeps edits of this song (built-in hymns and the user's own songs). */
  function isEditable(song: Pick<Song, 'id'>): boolean {
    return isBuiltInSongId(song.id) || customSongs.value.some((custom) => custom.id === song.id)
  }

  return { customSongs, songEdits, allSongs, addSong, updateSong, removeSong, isEditable }
})
