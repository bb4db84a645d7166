// A song becomes one presenter slide per section; the slide's reference names
// the song so that the library can tell when a song is the one on screen.
import type { SongSlide } from '../displayChannel'
import type { Song } from './songTypes'

export const songSlidePrefix = (songId: string) => `song.${songId}.`

export function songToSlides(song: Pick<Song, 'id' | 'title' | 'sections'>): SongSlide[] {
  return song.sections.map((section, position) => ({
    source: 'song',
    verseRef: `${songSlidePrefix(song.id)}${position}`,
    text: section.text,
    songTitle: song.title,
    sectionLabel: section.label,
  }))
}

export function isSlideOfSong(slide: { source: string; verseRef: string }, songId: string): boolean {
  return slide.source === 'song' && slide.verseRef.startsWith(songSlidePrefix(songId))
}
