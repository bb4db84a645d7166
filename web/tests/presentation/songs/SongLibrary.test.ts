// The Songs tab: finding and loading a song, pack songs fetched on first use,
// and the editor reloading a song that is on screen.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { installFakeBroadcastChannel, resetFakeHost } from '../../support/displayFakes'
import { useMemoryStorage } from '../../support/memoryStorage'
import { ENABLED_PACKS_KEY, packMetaKey } from '@/presentation/songs/languageSongsStore'
import type { SongSection } from '@/presentation/songs/songTypes'

vi.mock('@/core/native', async () => (await import('../../support/displayFakes')).nativeModuleMock())
vi.mock('@/core/platform', async () => (await import('../../support/displayFakes')).platformModuleMock())

const { default: SongLibrary } = await import('@/presentation/control/SongLibrary.vue')
const { usePresenterStore } = await import('@/presentation/presenterStore')
const { useLanguageSongsStore } = await import('@/presentation/songs/languageSongsStore')
const { useSongsStore } = await import('@/presentation/songs/songsStore')
const { useOToast } = await import('@/shell/useOToast')

let wrapper: VueWrapper | null = null
const toasts: { type: string; title: string; description?: string }[] = []

const PACK_SONG = {
  id: 'lang-malayalam-88',
  title: 'Yesu Nallavan',
  nativeTitle: 'യേശു നല്ലവൻ',
  language: 'Malayalam',
  filePath: 'txt/7 Yesu Nallavan യേശു നല്ലവൻ VV Malayalam 2021 88.txt',
}

async function mountLibrary() {
  wrapper = mount(SongLibrary, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

const row = (id: string) => wrapper!.find(`[data-song-id="${id}"]`)
const byLabel = (label: string) => document.body.querySelector<HTMLElement>(`[aria-label="${label}"]`)
const dialogButton = (text: string) =>
  Array.from(document.body.querySelectorAll<HTMLButtonElement>('.o-modal button')).find((b) => b.textContent?.trim() === text)!

beforeEach(() => {
  resetFakeHost(false)
  installFakeBroadcastChannel()
  const storage = useMemoryStorage()
  storage.setItem(ENABLED_PACKS_KEY, JSON.stringify(['Malayalam']))
  storage.setItem(packMetaKey('Malayalam'), JSON.stringify([PACK_SONG]))
  setActivePinia(createPinia())
  toasts.length = 0
  const queue = useOToast()
  for (const type of ['success', 'error', 'info', 'warning'] as const) {
    vi.spyOn(queue, type).mockImplementation((title: string, description?: string) => {
      toasts.push({ type, title, description })
      return 0
    })
  }
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

describe('Songs tab', () => {
  it('finds songs by title or native title and loads one slide per section', async () => {
    await mountLibrary()
    expect(row('amazing-grace').text()).toContain('John Newton · 1779')
    expect(row('amazing-grace').text()).toContain('5 slides')
    expect(row(PACK_SONG.id).text()).toContain('യേശു നല്ലവൻ')
    expect(row(PACK_SONG.id).text()).toContain('tap to load')
    expect(byLabel('Edit Yesu Nallavan')).toBeNull()
    expect(byLabel('Delete Amazing Grace')).toBeNull()

    await wrapper!.find('input[type="search"]').setValue('  നല്ല ')
    expect(wrapper!.findAll('[data-song-id]').map((b) => b.attributes('data-song-id'))).toEqual([PACK_SONG.id])
    await wrapper!.find('input[type="search"]').setValue('no such hymn')
    expect(wrapper!.text()).toContain('No songs found')

    await wrapper!.find('input[type="search"]').setValue('grace')
    await row('amazing-grace').trigger('click')
    const presenter = usePresenterStore()
    expect(presenter.session.slides.map((slide) => slide.verseRef)).toEqual([0, 1, 2, 3, 4].map((n) => `song.amazing-grace.${n}`))
    expect(toasts).toContainEqual({ type: 'success', title: 'Song loaded', description: 'Amazing Grace ready to present' })
  })

  it('fetches a pack song once with a spinner, and reports a failed fetch', async () => {
    await mountLibrary()
    const packs = useLanguageSongsStore()
    let finish!: (sections: SongSection[]) => void
    const load = vi.spyOn(packs, 'loadSongById').mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)))
    void row(PACK_SONG.id).trigger('click')
    await flushPromises()
    expect(row(PACK_SONG.id).find('[role="status"], .o-spinner').exists()).toBe(true)
    finish([{ type: 'verse', label: 'Verse 1', text: 'യേശു നല്ലവൻ' }])
    await flushPromises()
    expect(usePresenterStore().session.slides[0]).toMatchObject({ verseRef: `song.${PACK_SONG.id}.0`, songTitle: 'Yesu Nallavan' })

    load.mockRejectedValueOnce(new Error('offline'))
    await row(PACK_SONG.id).trigger('click')
    await flushPromises()
    expect(toasts.at(-1)).toEqual({ type: 'error', title: 'Could not load song', description: 'Check your connection and try again.' })
  })

  it('reloads an edited hymn that is on screen at the same place', async () => {
    await mountLibrary()
    await row('it-is-well').trigger('click')
    const presenter = usePresenterStore()
    presenter.goTo(3)
    ;(byLabel('Edit It Is Well with My Soul') as HTMLButtonElement).click()
    await flushPromises()
    const lyrics = document.body.querySelector<HTMLTextAreaElement>('[aria-label="Section 4 lyrics"]')!
    lyrics.value = 'My sin, O the bliss of this glorious thought!'
    lyrics.dispatchEvent(new Event('input'))
    const year = Array.from(document.body.querySelectorAll<HTMLInputElement>('.o-modal input')).find((input) => input.placeholder === '1779')!
    year.value = 'abc'
    year.dispatchEvent(new Event('input'))
    await flushPromises()
    dialogButton('Save changes').click()
    await flushPromises()
    expect(toasts.at(-1)).toEqual({ type: 'error', title: 'Invalid year', description: 'Enter a valid year or leave it blank.' })
    expect(useSongsStore().songEdits).toEqual({})

    year.value = '1873'
    year.dispatchEvent(new Event('input'))
    await flushPromises()
    dialogButton('Save changes').click()
    await flushPromises()
    expect(toasts.at(-1)).toEqual({ type: 'success', title: 'Song saved', description: 'It Is Well with My Soul has been updated.' })
    expect(presenter.session.currentIndex).toBe(3)
    expect(presenter.session.slides[3].text).toBe('My sin, O the bliss of this glorious thought!')
    expect(document.body.querySelector('.o-modal')).toBeNull()
  })

  it('adds a custom song and deletes it after confirmation', async () => {
    await mountLibrary()
    wrapper!.findAll('button').find((b) => b.text() === 'Add song')!.trigger('click')
    await flushPromises()
    expect(dialogButton('Save song').disabled).toBe(true)
    const title = document.body.querySelector<HTMLInputElement>('.o-modal input[placeholder="Amazing Grace"]')!
    title.value = 'Doxology'
    title.dispatchEvent(new Event('input'))
    await flushPromises()
    dialogButton('Save song').click()
    await flushPromises()
    expect(toasts.at(-1)).toEqual({ type: 'error', title: 'No lyrics added', description: 'Enter lyrics for at least one section before saving.' })
    const lyrics = document.body.querySelector<HTMLTextAreaElement>('[aria-label="Section 1 lyrics"]')!
    lyrics.value = 'Praise God, from whom all blessings flow'
    lyrics.dispatchEvent(new Event('input'))
    await flushPromises()
    dialogButton('Save song').click()
    await flushPromises()
    expect(toasts.at(-1)).toEqual({ type: 'success', title: 'Song saved', description: 'Doxology has been added to the library.' })

    ;(byLabel('Delete Doxology') as HTMLButtonElement).click()
    await flushPromises()
    expect(document.body.textContent).toContain('This song will be permanently removed from your library. This cannot be undone.')
    dialogButton('Delete').click()
    await flushPromises()
    expect(useSongsStore().customSongs).toEqual([])
    expect(toasts.at(-1)).toMatchObject({ type: 'success', title: 'Song deleted' })
  })
})
