import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { BibleChapter } from '@/bible/bibleService'
import { installFakeBroadcastChannel, resetFakeHost, type FakeHost } from '../support/displayFakes'
import { useMemoryStorage } from '../support/memoryStorage'

const bible = vi.hoisted(() => ({ getChapter: vi.fn(), getBooks: vi.fn() }))
vi.mock('@/core/native', async () => (await import('../support/displayFakes')).nativeModuleMock())
vi.mock('@/core/platform', async () => (await import('../support/displayFakes')).platformModuleMock())
vi.mock('@/bible/bibleService', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/bible/bibleService')>()),
  bibleService: { getChapter: bible.getChapter, getBooks: bible.getBooks },
}))

const { default: PresenterView } = await import('@/presentation/PresenterView.vue')
const { usePresenterStore } = await import('@/presentation/presenterStore')
const { useOToast } = await import('@/shell/useOToast')

function chapter(book: string, number: number, count = 3): BibleChapter {
  return {
    book,
    chapter: number,
    verses: Array.from({ length: count }, (_, i) => ({ book: 'John', chapter: number, verse: i + 1, text: `John ${number}:${i + 1}` })),
  }
}

const MONITORS = [
  { name: 'Built-in', width: 2560, height: 1600, scaleFactor: 2, isPrimary: true },
  { name: 'Projector', width: 1920, height: 1080, scaleFactor: 1, isPrimary: false },
  { name: 'Confidence', width: 1280, height: 720, scaleFactor: 1, isPrimary: false },
]

let host: FakeHost
let wrapper: VueWrapper | null = null
const toasts: { type: string; title: string; description?: string }[] = []

async function mountView(native: boolean, monitors: unknown = MONITORS) {
  host = resetFakeHost(native)
  host.invoke.mockImplementation(async (command: string) => (command === 'get_display_monitors' ? monitors : null))
  installFakeBroadcastChannel()
  useMemoryStorage()
  setActivePinia(createPinia())
  wrapper = mount(PresenterView, { attachTo: document.body, global: { stubs: { OTopBar: { template: '<header><slot name="actions" /></header>' } } } })
  await flushPromises()
  return wrapper
}

const button = (name: string | RegExp) => {
  const found = wrapper!.findAll('button').find((b) => (typeof name === 'string' ? b.text() === name : name.test(b.text())))
  if (!found) throw new Error(`no button ${name}`)
  return found
}
const monitorButtons = () => wrapper!.findAll('[data-monitor-index]')
const selectedMonitor = () => monitorButtons().findIndex((b) => b.attributes('aria-pressed') === 'true')

async function loadJohn3() {
  await button(/^John\s*21 ch$/).trigger('click')
  await button('3').trigger('click')
  await flushPromises()
}

beforeEach(() => {
  bible.getBooks.mockRejectedValue(new Error('offline'))
  bible.getChapter.mockImplementation(async (book: string, number: number) => chapter(book, number))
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

describe('monitor choice', () => {
  it.each([
    ['three monitors', MONITORS, 1],
    ['one monitor', MONITORS.slice(0, 1), 0],
  ])('with %s reported, preselects the expected one', async (_name, monitors, expected) => {
    await mountView(true, monitors)
    expect(monitorButtons()).toHaveLength(monitors.length)
    expect(selectedMonitor()).toBe(expected)
  })

  it('offers only the screen the page is on in a browser', async () => {
    await mountView(false)
    expect(monitorButtons().map((b) => b.text())).toEqual([expect.stringMatching(/^Primary Display\d+×\d+$/)])
    expect(host.invoke).not.toHaveBeenCalled()
  })
})

describe('opening the output', () => {
  it('in a browser, says why there is no monitor choice and shows the overlay', async () => {
    await mountView(false)
    await loadJohn3()
    await button('Open display').trigger('click')
    await flushPromises()
    expect(toasts).toContainEqual({
      type: 'info',
      title: 'Opening in fullscreen mode',
      description: 'Monitor selection is only available in the desktop app. Using fullscreen overlay.',
    })
    expect(document.querySelector('[data-presenter-overlay]')).not.toBeNull()
  })

  it('opens the presenter window on the chosen monitor', async () => {
    await mountView(true)
    await loadJohn3()
    await monitorButtons()[2].trigger('click')
    await button('Open display').trigger('click')
    await flushPromises()
    expect(host.invoke).toHaveBeenCalledWith('open_presenter_window', { url: '/#/presenter-display', monitorIndex: 2 })
    expect(document.querySelector('[data-presenter-overlay]')).toBeNull()
    expect(button('Close display').exists()).toBe(true)
  })

  it('shows why the presenter window failed and falls back to the overlay', async () => {
    await mountView(true)
    await loadJohn3()
    host.invoke.mockRejectedValueOnce('Monitor is gone')
    await button('Open display').trigger('click')
    await flushPromises()
    expect(toasts).toContainEqual({ type: 'warning', title: 'Display unavailable', description: 'Monitor is gone. Showing the slides on this screen.' })
    expect(usePresenterStore().session.overlayOpen).toBe(true)
  })

  it('steps, blanks and closes the overlay from the keyboard', async () => {
    await mountView(false)
    await loadJohn3()
    await button('Open display').trigger('click')
    await flushPromises()
    const presenter = usePresenterStore()
    const press = (key: string) => window.dispatchEvent(new KeyboardEvent('keydown', { key, cancelable: true }))
    press('ArrowRight')
    press('B')
    expect([presenter.session.currentIndex, presenter.isBlanked]).toEqual([1, true])
    press('Escape')
    await flushPromises()
    expect(presenter.session.overlayOpen).toBe(false)
    press('ArrowRight')
    expect(presenter.session.currentIndex).toBe(1)
  })

  it('brings the blanked slide back when the "blanked" badge is clicked, without moving on', async () => {
    await mountView(false)
    await loadJohn3()
    const presenter = usePresenterStore()
    presenter.goTo(1)
    await button('Open display').trigger('click')
    await flushPromises()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'b', cancelable: true }))
    await flushPromises()
    // A real click: it goes on to the layer after the badge has taken itself out of the page.
    ;(document.querySelector('[data-blanked-badge]') as HTMLButtonElement).click()
    await flushPromises()
    expect([presenter.isBlanked, presenter.session.currentIndex]).toEqual([false, 1])
    expect(document.querySelector('[data-blanked-badge]')).toBeNull()
    // The background still advances.
    ;(document.querySelector('[data-presenter-overlay]') as HTMLElement).click()
    expect(presenter.session.currentIndex).toBe(2)
  })

  it('closes the presenter window when the operator leaves the screen', async () => {
    await mountView(true)
    await loadJohn3()
    await button('Open display').trigger('click')
    await flushPromises()
    wrapper!.unmount()
    wrapper = null
    await flushPromises()
    expect(host.invoke).toHaveBeenLastCalledWith('close_presenter_window', undefined)
  })
})

describe('loading Scripture', () => {
  it('lets only one chapter load at a time, and going back aborts it silently keeping the slides', async () => {
    await mountView(false)
    await loadJohn3()
    const presenter = usePresenterStore()
    await button('Back to chapters').trigger('click')
    let signal: AbortSignal | undefined
    bible.getChapter.mockImplementationOnce((_b: string, _n: number, _t: string, s: AbortSignal) => {
      signal = s
      return new Promise(() => {})
    })
    await button('4').trigger('click')
    expect(wrapper!.findAll('[aria-label^="Chapter "]').every((b) => b.attributes('disabled') !== undefined)).toBe(true)
    await button('Back to books').trigger('click')
    expect(signal?.aborted).toBe(true)
    expect(presenter.session.slides.map((s) => s.verseRef)).toEqual(['John.3.1', 'John.3.2', 'John.3.3'])
    expect(toasts.filter((t) => t.type === 'error')).toEqual([])
  })

  it('reloads the chapter shown when a verse is chosen after other slides were loaded', async () => {
    await mountView(false)
    await loadJohn3()
    const presenter = usePresenterStore()
    presenter.loadSlides([{ source: 'song', verseRef: 'song.x.0', text: 'Grace', songTitle: 'X', sectionLabel: 'Verse 1' }])
    await flushPromises()
    await button(/^3\s*John 3:3$/).trigger('click')
    expect(presenter.session.slides).toHaveLength(3)
    expect(presenter.session.currentIndex).toBe(2)
  })

  it('reports a chapter that cannot be loaded and keeps the previous slides', async () => {
    await mountView(false)
    await loadJohn3()
    await button('Back to chapters').trigger('click')
    bible.getChapter.mockRejectedValueOnce(new Error('Chapter not found'))
    await button('5').trigger('click')
    await flushPromises()
    expect(toasts).toContainEqual({ type: 'error', title: 'Could not load chapter', description: 'Chapter not found' })
    expect(usePresenterStore().session.slides).toHaveLength(3)
  })
})

describe('library tabs', () => {
  it('are one tab stop that the arrows, Home and End move along, showing the tab they reach', async () => {
    await mountView(false)
    const tabs = () => wrapper!.findAll('[role="tab"]')
    const state = () => ({
      selected: tabs().map((t) => t.attributes('aria-selected')),
      stops: tabs().map((t) => t.attributes('tabindex')),
      focused: document.activeElement?.textContent?.trim(),
      panel: wrapper!.get('[role="tabpanel"]').attributes('aria-labelledby'),
    })
    expect(state()).toMatchObject({ selected: ['true', 'false'], stops: ['0', '-1'] })
    const steps: [string, string][] = [
      ['ArrowRight', 'Songs'],
      ['ArrowRight', 'Scripture'], // wraps
      ['ArrowLeft', 'Songs'],
      ['Home', 'Scripture'],
      ['End', 'Songs'],
    ]
    for (const [key, expected] of steps) {
      await wrapper!.get('[role="tablist"]').trigger('keydown', { key })
      const at = expected === 'Songs' ? 1 : 0
      expect(state()).toEqual({
        selected: at === 1 ? ['false', 'true'] : ['true', 'false'],
        stops: at === 1 ? ['-1', '0'] : ['0', '-1'],
        focused: expected,
        panel: tabs()[at].attributes('id'),
      })
    }
    // Each step mounts a whole library; a loaded machine needs more than the default time.
  }, 30000)
})
