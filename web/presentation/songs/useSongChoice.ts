// Putting a song the operator chose into the presenter. A language-pack song
// fetches its lyrics first, which can take seconds on a church's connection;
// whatever the operator chooses meanwhile (another song, a chapter, a deck)
// is the newer choice, and the late lyrics must not replace it on the
// projector. So a fetched song goes on screen only while it is still the
// latest choice and nothing else was loaded since it was chosen.
import { ref } from 'vue'
import { useOToast } from '../../shell/useOToast'
import { usePresenterStore } from '../presenterStore'
import { useLanguageSongsStore } from './languageSongsStore'
import { songToSlides } from './songSlides'
import type { Song } from './songTypes'

/** What became of one choice. */
export type SongChoiceOutcome = 'loaded' | 'superseded' | 'failed' | 'empty'

export const isPackSong = (song: Pick<Song, 'id'>) => song.id.startsWith('lang-')

export function useSongChoice() {
  const presenter = usePresenterStore()
  const languageSongs = useLanguageSongsStore()
  const toast = useOToast()
  /** The pack song whose lyrics are being fetched for the latest choice, for a spinner on its row. */
  const fetchingId = ref<string | null>(null)
  let latest = 0

  async function chooseSong(song: Song): Promise<SongChoiceOutcome> {
    const choice = ++latest
    let sections = song.sections
    if (isPackSong(song) && sections.length === 0) {
      // Anything loaded into the presenter while the lyrics travel is a newer choice.
      let loadedMeanwhile = false
      const stopWatching = presenter.$onAction(({ name }) => {
        if (name === 'loadSlides' || name === 'clearSlides') loadedMeanwhile = true
      })
      fetchingId.value = song.id
      try {
        sections = await languageSongs.loadSongById(song.id)
      } catch {
        if (choice !== latest || loadedMeanwhile) return 'superseded'
        toast.error('Could not load song', 'Check your connection and try again.')
        return 'failed'
      } finally {
        stopWatching()
        if (choice === latest) fetchingId.value = null
      }
      if (choice !== latest || loadedMeanwhile) return 'superseded'
    }
    if (sections.length === 0) {
      toast.error('No content', 'This song has no slides.')
      return 'empty'
    }
    presenter.loadSlides(songToSlides({ id: song.id, title: song.title, sections }))
    toast.success('Song loaded', `${song.title} ready to present`)
    return 'loaded'
  }

  return { fetchingId, chooseSong }
}
