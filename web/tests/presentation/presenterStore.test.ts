import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import type { PresenterSlide, ScriptureSlide } from '@/presentation/displayChannel'
import {
  FakeBroadcastChannel,
  installFakeBroadcastChannel,
  resetFakeHost,
  type FakeHost,
} from '../support/displayFakes'
import { useMemoryStorage } from '../support/memoryStorage'

const hub = vi.hoisted(() => ({ push: vi.fn(async (_planId: string, _verseRef: string) => {}) }))
vi.mock('@/core/native', async () => (await import('../support/displayFakes')).nativeModuleMock())
vi.mock('@/core/platform', async () => (await import('../support/displayFakes')).platformModuleMock())

const { usePresenterStore } = await import('@/presentation/presenterStore')
const { linkMaster, linkReplica } = await import('@/presentation/displayLink')
const { HostError } = await import('@/core/hostError')

function verses(count: number): ScriptureSlide[] {
  return Array.from({ length: count }, (_, i) => ({
    source: 'scripture' as const,
    verseRef: `John.3.${i + 1}`,
    text: `Verse ${i + 1}`,
    book: 'John',
    chapter: 3,
    verse: i + 1,
  }))
}

const stateMessages = () => FakeBroadcastChannel.posted.map((entry) => entry.data as { type: string }).filter((m) => m.type === 'state')
const nativeStates = (host: FakeHost) => host.emitted.filter((e) => e.event === 'orlavex:presenter-display-state')

let host: FakeHost
const links: { unlink(): void }[] = []
/** The main window's store, linked to its outputs as the client's start-up links it. */
function setUp(native: boolean) {
  host = resetFakeHost(native)
  installFakeBroadcastChannel()
  useMemoryStorage()
  setActivePinia(createPinia())
  hub.push.mockClear()
  const store = usePresenterStore()
  links.push(linkMaster(store, { tell: () => {}, pushVerse: hub.push }))
  return store
}

afterEach(() => {
  for (const link of links.splice(0)) link.unlink()
  vi.useRealTimers()
})

describe('slides and navigation', () => {
  beforeEach(() => void setUp(false))

  it.each([
    [7.9, 5, 4],
    [-3, 5, 0],
    [2, 0, 0],
    [2.6, 5, 2],
  ])('loadSlides from %s over %s slides starts at %s', (start, count, expected) => {
    const store = usePresenterStore()
    store.loadSlides(verses(count), null, start)
    expect(store.session.currentIndex).toBe(expected)
    expect(stateMessages().at(-1)).toMatchObject({ currentIndex: expected, isBlanked: false })
  })

  it('keeps its own copies, so a caller changing its list later does not change the output', () => {
    const store = usePresenterStore()
    const list = verses(2)
    store.loadSlides(list)
    list[0].text = 'changed'
    expect(store.currentSlide?.text).toBe('Verse 1')
  })

  it('brings a blanked slide back before it moves on, and never unblanks at the start going back', () => {
    const store = usePresenterStore()
    store.loadSlides(verses(3))
    store.toggleBlank()
    store.prev()
    expect(store.isBlanked).toBe(true)
    store.next()
    expect([store.isBlanked, store.session.currentIndex]).toEqual([false, 0])
    store.next()
    expect(store.session.currentIndex).toBe(1)
  })

  it('ignores goTo outside the list', () => {
    const store = usePresenterStore()
    store.loadSlides(verses(3), null, 1)
    const sent = stateMessages().length
    for (const index of [3, -1, 1.5]) store.goTo(index)
    expect(store.session.currentIndex).toBe(1)
    expect(stateMessages()).toHaveLength(sent)
  })

  it('derives progress and the step flags', () => {
    const store = usePresenterStore()
    expect([store.progress, store.hasNext, store.hasPrev]).toEqual([0, false, false])
    store.loadSlides(verses(4), null, 1)
    expect([store.progress, store.hasNext, store.hasPrev]).toEqual([50, true, true])
  })
})

describe('output in a browser', () => {
  it('opens the overlay without asking a host, and a second tab closing brings the output back to none', async () => {
    const store = setUp(false)
    store.loadSlides(verses(2))
    await store.openDisplayWindow(1)
    expect(host.invoke).not.toHaveBeenCalled()
    expect(store.session.overlayOpen).toBe(true)

    FakeBroadcastChannel.otherTab().postMessage({ type: 'closed' })
    expect(store.session.overlayOpen).toBe(false)
    expect(store.session.slides).toHaveLength(2)
  })

  it('answers a ready signal on the channel only when slides are loaded', () => {
    const store = setUp(false)
    const display = FakeBroadcastChannel.otherTab()
    display.postMessage({ type: 'ready' })
    expect(stateMessages()).toHaveLength(0)
    store.loadSlides(verses(1))
    display.postMessage({ type: 'ready' })
    expect(stateMessages()).toHaveLength(2)
  })

  it('empties a list loaded to be cleared on close, and keeps any other', async () => {
    const store = setUp(false)
    store.loadSlides(verses(2), null, 0, { clearOnDisplayClose: true })
    await store.openDisplayWindow()
    store.closeOverlay()
    expect(store.session.slides).toEqual([])

    store.loadSlides(verses(2))
    await store.openDisplayWindow()
    await store.closeDisplayWindow()
    expect(store.session.slides).toHaveLength(2)
  })
})

describe('output in the desktop host', () => {
  it('opens the presenter window on the chosen monitor and sends the state at once and four times after', async () => {
    vi.useFakeTimers()
    const store = setUp(true)
    store.loadSlides(verses(3))
    const before = nativeStates(host).length
    await store.openDisplayWindow(2)
    expect(host.invoke).toHaveBeenCalledWith('open_presenter_window', { url: '/#/presenter-display', monitorIndex: 2 })
    expect(store.session.displayWindowOpen).toBe(true)
    await vi.advanceTimersByTimeAsync(3000)
    const sent = nativeStates(host).slice(before)
    expect(sent).toHaveLength(5)
    expect(sent.every((e) => e.target === 'presenter')).toBe(true)

    host.fire('orlavex:presenter-display-ready', { type: 'ready' })
    expect(nativeStates(host).length - before).toBe(6)
  })

  it('answers the native ready signal even with nothing loaded', async () => {
    const store = setUp(true)
    await store.openDisplayWindow()
    const before = nativeStates(host).length
    host.fire('orlavex:presenter-display-ready', { type: 'ready' })
    expect(nativeStates(host).length - before).toBe(1)
    expect(nativeStates(host).at(-1)?.payload).toMatchObject({ slides: [], currentIndex: 0 })
  })

  it('answers the native ready signal at any time, also with no window opened by this page', () => {
    // A presenter window the host reloaded after its page crashed asks again on its own.
    const store = setUp(true)
    store.loadSlides(verses(2), null, 1)
    host.fire('orlavex:presenter-display-ready', { type: 'ready', display: 'reloaded', ask: 1 })
    expect(nativeStates(host).at(-1)?.payload).toMatchObject({ slides: verses(2), currentIndex: 1 })
  })

  it('passes a failure to open the window to the caller as the host\'s sentence, with no window left behind', async () => {
    const store = setUp(true)
    host.invoke.mockRejectedValueOnce('No monitor')
    const failure = await store.openDisplayWindow().catch((error: unknown) => error)
    expect(failure).toEqual(new HostError('No monitor'))
    expect(host.invoke).toHaveBeenLastCalledWith('close_presenter_window', undefined)
    expect(store.session.displayWindowOpen).toBe(false)
  })

  it.each([
    ['the host announces the window closed', (h: FakeHost) => h.fire('orlavex:presenter-display-closed', { type: 'closed' })],
    ['the main window is minimised', (h: FakeHost) => h.minimise()],
  ])('returns to no output when %s', async (_case, happen) => {
    const store = setUp(true)
    store.loadSlides(verses(2), null, 0, { clearOnDisplayClose: true })
    await store.openDisplayWindow()
    happen(host)
    await vi.waitFor(() => expect(store.session.displayWindowOpen).toBe(false))
    expect(store.session.slides).toEqual([])
    // The watcher is gone, and a late closed signal leaves a list loaded since then alone.
    expect(host.minimiseWatchers.size).toBe(0)
    store.loadSlides(verses(2))
    host.fire('orlavex:presenter-display-closed', { type: 'closed' })
    expect(store.session.slides).toHaveLength(2)
  })

  it('asks the host to close the window, and keeps it counted as open when the host refuses', async () => {
    const store = setUp(true)
    store.loadSlides(verses(1))
    await store.openDisplayWindow()
    host.invoke.mockRejectedValueOnce('busy')
    await expect(store.closeDisplayWindow()).rejects.toEqual(new HostError('busy'))
    expect(store.session.displayWindowOpen).toBe(true)
    await store.closeDisplayWindow()
    expect(host.invoke).toHaveBeenLastCalledWith('close_presenter_window', undefined)
    expect(store.session.displayWindowOpen).toBe(false)
  })
})

/** What the host does with an open presenter window when asked to open one again. */
type Reopen = 'replaces it' | 'keeps it'
function hostOpens(h: FakeHost, reopen: Reopen) {
  let open = false
  h.invoke.mockImplementation(async (command: string) => {
    if (command === 'open_presenter_window') {
      // Replacing destroys the old window first; the host says so while the command still runs.
      if (open && reopen === 'replaces it') h.fire('orlavex:presenter-display-closed', { type: 'closed' })
      open = true
    } else if (command === 'close_presenter_window' && open) {
      open = false
      h.fire('orlavex:presenter-display-closed', { type: 'closed' })
    }
    return null
  })
}

const deckSlides = (count: number): PresenterSlide[] =>
  Array.from({ length: count }, (_, i) => ({ source: 'notation', verseRef: `n-${i}`, title: `Point ${i + 1}`, text: '', background: null, elements: [] }))

describe('presenting again while the presenter window is open', () => {
  it.each<Reopen>(['replaces it', 'keeps it'])('a second "Present" when the host %s keeps the new deck on the projector', async (reopen) => {
    vi.useFakeTimers()
    const store = setUp(true)
    hostOpens(host, reopen)
    await store.present({ slides: verses(3), monitorIndex: 1 })
    // The window's page says it is there.
    FakeBroadcastChannel.otherTab().postMessage({ type: 'ready', display: 'first-page', ask: 1 })
    const before = nativeStates(host).length

    const result = await store.present({ slides: deckSlides(4), startIndex: 2, clearOnDisplayClose: true, monitorIndex: 1 })
    // A replaced page's own farewell may come after the new window is up.
    if (reopen === 'replaces it') FakeBroadcastChannel.otherTab().postMessage({ type: 'closed', display: 'first-page' })
    await vi.advanceTimersByTimeAsync(3000)

    expect(result).toEqual({ output: 'window', failure: null })
    expect(store.session.displayWindowOpen).toBe(true)
    expect([store.session.slides.length, store.session.currentIndex, store.isBlanked]).toEqual([4, 2, false])
    const sent = nativeStates(host).slice(before).map((e) => e.payload as { slides?: unknown[]; currentIndex: number; isBlanked: boolean })
    // The whole new deck goes out at once after the opening, then on the re-send schedule; never an empty list.
    expect(sent.length).toBeGreaterThanOrEqual(5)
    expect(sent.find((m) => m.slides !== undefined)?.slides).toHaveLength(4)
    expect(sent.every((m) => m.slides === undefined || m.slides.length === 4)).toBe(true)
    expect(sent.at(-1)).toMatchObject({ currentIndex: 2, isBlanked: false })
  })

  it('re-sends the whole state after every opening, even when the host kept the window and nothing changed', async () => {
    vi.useFakeTimers()
    const store = setUp(true)
    hostOpens(host, 'keeps it')
    store.loadSlides(verses(2))
    await store.openDisplayWindow(1)
    await vi.advanceTimersByTimeAsync(3000)
    const before = nativeStates(host).length
    await store.openDisplayWindow(1)
    const first = nativeStates(host)[before]?.payload as { slides?: unknown[] }
    expect(first.slides).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(3000)
    expect(nativeStates(host).length - before).toBe(5)
  })

  it.each([
    ['the host closes it', (h: FakeHost) => h.fire('orlavex:presenter-display-closed', { type: 'closed' })],
    ['the main window is minimised', (h: FakeHost) => h.minimise()],
  ])('after opening twice, still notices when %s', async (_case, happen) => {
    const store = setUp(true)
    hostOpens(host, 'replaces it')
    store.loadSlides(verses(2))
    await store.openDisplayWindow(1)
    await store.openDisplayWindow(2)
    expect(store.session.displayWindowOpen).toBe(true)
    expect(host.minimiseWatchers.size).toBe(1)

    happen(host)
    await vi.waitFor(() => expect(store.session.displayWindowOpen).toBe(false))
    expect(host.minimiseWatchers.size).toBe(0)
  })

  it('falls back to the overlay with the host\'s reason when the window cannot open, keeping the deck', async () => {
    const store = setUp(true)
    host.invoke.mockImplementation(async (command: string) => {
      if (command === 'open_presenter_window') throw 'No such monitor'
      return null
    })
    const result = await store.present({ slides: deckSlides(2), clearOnDisplayClose: true, monitorIndex: 3 })
    expect(result).toEqual({ output: 'overlay', failure: 'No such monitor.' })
    expect([store.session.overlayOpen, store.session.displayWindowOpen, store.session.slides.length]).toEqual([true, false, 2])
  })

  it('presents in the overlay outside the desktop app, without a failure to report', async () => {
    const store = setUp(false)
    expect(await store.present({ slides: verses(2) })).toEqual({ output: 'overlay', failure: null })
    expect(host.invoke).not.toHaveBeenCalled()
  })
})

describe('realtime push', () => {
  it('announces each move to another slide of a plan, but not a load, a blank or a plan-less list', () => {
    const store = setUp(false)
    store.loadSlides(verses(3), 'plan-7')
    store.toggleBlank()
    expect(hub.push).not.toHaveBeenCalled()
    store.next() // unblanks only
    store.next()
    store.goTo(0)
    expect(hub.push.mock.calls).toEqual([
      ['plan-7', 'John.3.2'],
      ['plan-7', 'John.3.1'],
    ])
    store.loadSlides(verses(3), 'plan-7', 2)
    store.loadSlides(verses(3))
    store.next()
    expect(hub.push).toHaveBeenCalledTimes(2)
  })

  it('never pushes from the presenter window\'s copy, whatever the state names', () => {
    setUp(false)
    // A page of its own: its store is fed by the replica link only.
    setActivePinia(createPinia())
    const copy = usePresenterStore()
    const link = linkReplica(copy)
    FakeBroadcastChannel.otherTab().postMessage({ type: 'state', slides: verses(3), currentIndex: 0, isBlanked: false, planId: 'plan-7' })
    expect(copy.session.slides).toHaveLength(3)
    expect(copy.session.planId).toBeNull()
    copy.next()
    expect(hub.push).not.toHaveBeenCalled()
    link.unlink()
  })
})
