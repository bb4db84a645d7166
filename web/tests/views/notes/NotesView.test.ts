import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { BIBLE_BOOKS } from '@/bible/bibleService'
import { parseVerseInput, isNoteReference } from '@/views/notes/verseReference'
import { installFakeBroadcastChannel, resetFakeHost, type FakeHost } from '../../support/displayFakes'
import { useMemoryStorage, type MemoryStorage } from '../../support/memoryStorage'
import { shellRouter } from '../../support/shellRouter'

const bible = vi.hoisted(() => ({ getVerse: vi.fn() }))
vi.mock('@/core/native', async () => (await import('../../support/displayFakes')).nativeModuleMock())
vi.mock('@/core/platform', async () => (await import('../../support/displayFakes')).platformModuleMock())
vi.mock('@/bible/bibleService', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/bible/bibleService')>()),
  bibleService: { getVerse: bible.getVerse },
}))
vi.mock('@/core/http/services', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/core/http/services')>()),
  notesService: { getMyNotes: vi.fn(async () => []), create: vi.fn(), update: vi.fn(), remove: vi.fn() },
}))

const { default: NotesView } = await import('@/views/notes/NotesView.vue')
const { usePresenterStore } = await import('@/presentation/presenterStore')
const { useNotationsStore, NOTATIONS_STORAGE_KEY } = await import('@/presentation/notations/notationsStore')
const { useOToast } = await import('@/shell/useOToast')

describe('references typed into the editor', () => {
  it.each([
    ['JHN.3.16', 'JHN', 'John', 3, 16],
    ['jhn.3.16', 'JHN', 'John', 3, 16],
    ['  John 3:16 ', 'JHN', 'John', 3, 16],
    ['1 John 4:8', '1JN', '1 John', 4, 8],
    ['1john 4:8', '1JN', '1 John', 4, 8],
    ['song  of   solomon 2:4', 'SNG', 'Song of Solomon', 2, 4],
    ['psa 23:1', 'PSA', 'Psalms', 23, 1],
  ])('%s names %s %s %i:%i', (input, code, longName, chapter, verse) => {
    expect(parseVerseInput(input, BIBLE_BOOKS)).toEqual({ code, longName, chapter, verse })
  })

  it.each(['John 3', 'JHN.3', 'Jhon 3:16', 'XYZ.1.1', '4JN.1.1', ''])('refuses %j', (input) => {
    expect(parseVerseInput(input, BIBLE_BOOKS)).toBeNull()
  })

  it('accepts note references with or without a verse, and only in the code form', () => {
    expect(['JHN.3', 'JHN.3.16', '1SA.2.1'].map(isNoteReference)).toEqual([true, true, true])
    expect(['John 3:16', 'JHN', 'JHN.3.16.1'].map(isNoteReference)).toEqual([false, false, false])
  })
})

let host: FakeHost
let storage: MemoryStorage
let wrapper: VueWrapper | null = null
const toasts: { type: string; title: string; description?: string }[] = []

async function mountView(native: boolean, invoke: (command: string) => unknown = () => null) {
  host = resetFakeHost(native)
  host.invoke.mockImplementation(async (command: string) => invoke(command))
  installFakeBroadcastChannel()
  storage = useMemoryStorage()
  setActivePinia(createPinia())
  const router = shellRouter()
  await router.push('/notes')
  wrapper = mount(NotesView, {
    attachTo: document.body,
    global: { plugins: [router], stubs: { OTopBar: { template: '<header><slot name="actions" /></header>' } } },
  })
  await flushPromises()
  return { wrapper, router }
}

const button = (name: string) => {
  const found = wrapper!.findAll('button').find((b) => b.text() === name || b.attributes('aria-label') === name)
  if (!found) throw new Error(`no button ${name}`)
  return found
}

async function typeVerse(text: string) {
  await wrapper!.get('input[data-verse-input]').setValue(text)
  await wrapper!.get('form.notes-stage__verse').trigger('submit')
}

beforeEach(() => {
  bible.getVerse.mockReset()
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

describe('NotesView', () => {
  it('inserts only the verse of the newer lookup when a second one starts before the first ends', async () => {
    await mountView(false)
    const answers: { resolve: (value: unknown) => void; signal: AbortSignal }[] = []
    bible.getVerse.mockImplementation(
      (_code: string, _chapter: number, _verse: number, _translation: string, signal: AbortSignal) =>
        new Promise((resolve, reject) => {
          answers.push({ resolve, signal })
          signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))
        }),
    )
    await typeVerse('John 3:16')
    await typeVerse('JHN.3.17')
    expect(answers[0].signal.aborted).toBe(true)
    answers[1].resolve({ book: 'John', chapter: 3, verse: 17, text: 'For God sent not his Son' })
    await flushPromises()
    const elements = useNotationsStore().currentSlide!.elements
    expect(elements.filter((e) => e.kind === 'verse').map((e) => e.kind === 'verse' && e.reference)).toEqual(['John 3:17'])
    expect(bible.getVerse.mock.calls[1].slice(0, 4)).toEqual(['JHN', 3, 17, 'KJV'])
    expect(wrapper!.find('[data-verse-error]').exists()).toBe(false)
    expect(toasts).toEqual([{ type: 'success', title: 'Verse inserted', description: 'John 3:17' }])
  })

  it('shows the lookup failure inline and leaves the slide as it was', async () => {
    await mountView(false)
    bible.getVerse.mockRejectedValue(new Error(''))
    await typeVerse('John 3:16')
    await flushPromises()
    expect(wrapper!.get('[data-verse-error]').text()).toBe('Could not load that verse')
    await typeVerse('John 3')
    expect(wrapper!.get('[data-verse-error]').text()).toBe('Use John 3:16 or JHN.3.16')
    expect(useNotationsStore().currentSlide!.elements).toHaveLength(2)
  })

  it('presents in the overlay with a warning when the presenter window cannot open; Escape ends it and empties the list', async () => {
    await mountView(true, (command) => {
      if (command === 'get_display_monitors') return [{ name: 'Built-in' }, { name: 'Projector' }]
      if (command === 'open_presenter_window') throw 'No such monitor'
      return null
    })
    const presenter = usePresenterStore()
    await button('Present').trigger('click')
    await flushPromises()
    expect(host.invoke).toHaveBeenCalledWith('open_presenter_window', { url: '/#/presenter-display', monitorIndex: 1 })
    // The host's reason is told, not lost.
    expect(toasts).toContainEqual({ type: 'warning', title: 'Display unavailable', description: 'No such monitor. Showing the notations on this screen.' })
    expect(presenter.session.overlayOpen).toBe(true)
    expect(presenter.session.slides).toHaveLength(1)
    expect(document.querySelector('[data-presenter-overlay] .o-notation-canvas--display')).not.toBeNull()

    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flushPromises()
    expect(presenter.session.overlayOpen).toBe(false)
    expect(presenter.session.slides).toEqual([])
  })

  it('"Load" keeps the slides in the presenter after its output closes, starting at the current slide', async () => {
    await mountView(false)
    const notations = useNotationsStore()
    notations.addSlide()
    await button('Load').trigger('click')
    const presenter = usePresenterStore()
    expect(presenter.session.currentIndex).toBe(1)
    expect(toasts).toContainEqual({ type: 'success', title: 'Notations loaded', description: '2 slides ready to present' })
    presenter.openOverlay()
    presenter.closeOverlay()
    expect(presenter.session.slides).toHaveLength(2)
  })

  it('links "Share" to the community composer with the deck', async () => {
    const { router } = await mountView(false)
    await button('Share').trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.name).toBe('community')
    expect(router.currentRoute.value.query).toEqual({ compose: 'notationDeck', deckId: useNotationsStore().currentDeck!.id })
  })

  it('tells the user once, at the first failed save, and shows a banner until a save fits again', async () => {
    await mountView(false)
    const quota = vi.spyOn(storage, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError')
    })
    await button('Text').trigger('click')
    await button('Text').trigger('click')
    await flushPromises()
    expect(toasts.filter((t) => t.title === 'Deck not saved')).toHaveLength(1)
    expect(wrapper!.get('[data-storage-fault]').text()).toMatch(/no longer fit/)
    expect(storage.getItem(NOTATIONS_STORAGE_KEY)).toBeNull()
    quota.mockRestore()
    await button('Text').trigger('click')
    await flushPromises()
    expect(wrapper!.find('[data-storage-fault]').exists()).toBe(false)
    expect(JSON.parse(storage.getItem(NOTATIONS_STORAGE_KEY)!)[0].slides[0].elements).toHaveLength(5)
  })

  it.each([
    ['a file that is not an image', { type: 'text/plain', size: 10 }, 'Choose an image file.'],
    ['a picture over 2.5 MB', { type: 'image/png', size: 3_000_000 }, 'Use an image smaller than 2.5 MB.'],
  ])('refuses %s as a background, every time it is chosen', async (_name, file, message) => {
    await mountView(false)
    const input = wrapper!.get('input[data-import-image]')
    const chosen = new File(['x'], 'pick', { type: file.type })
    Object.defineProperty(chosen, 'size', { value: file.size })
    for (let i = 0; i < 2; i++) {
      Object.defineProperty(input.element, 'files', { value: [chosen], configurable: true })
      await input.trigger('change')
    }
    await flushPromises()
    expect(toasts).toEqual([
      { type: 'error', title: 'Background not imported', description: message },
      { type: 'error', title: 'Background not imported', description: message },
    ])
    expect(useNotationsStore().currentSlide!.background.type).toBe('gradient')
  })
})
