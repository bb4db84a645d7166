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
vi.mock('@/core/realtime/planHubClient', () => ({ planHubClient: { pushPresenterVerse: hub.push } }))

const { usePresenterStore } = await import('@/presentation/presenterStore')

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
function setUp(native: boolean) {
  host = resetFakeHost(native)
  installFakeBroadcastChannel()
  useMemoryStorage()
  setActivePinia(createPinia())
  hub.push.mockClear()
  return usePresenterStore()
}

afterEach(() => {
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

  it('passes a failure to open the window to the caller and stays without output', async () => {
    const store = setUp(true)
    host.invoke.mockRejectedValueOnce('No monitor')
    await expect(store.openDisplayWindow()).rejects.toBe('No monitor')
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
    // Listeners and the watcher are gone: a later closed event or minimise changes nothing.
    expect(host.listenerCount('orlavex:presenter-display-closed')).toBe(0)
    expect(host.minimiseWatchers.size).toBe(0)
  })

  it('asks the host to close the window, and keeps it counted as open when the host refuses', async () => {
    const store = setUp(true)
    store.loadSlides(verses(1))
    await store.openDisplayWindow()
    host.invoke.mockRejectedValueOnce('busy')
    await expect(store.closeDisplayWindow()).rejects.toBe('busy')
    expect(store.session.displayWindowOpen).toBe(true)
    await store.closeDisplayWindow()
    expect(host.invoke).toHaveBeenLastCalledWith('close_presenter_window', undefined)
    expect(store.session.displayWindowOpen).toBe(false)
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
    store.loadSlides(verses(3))
    store.next()
    expect(hub.push).toHaveBeenCalledTimes(2)
  })

  it('never pushes as the presenter window copy, whatever the state names', () => {
    const store = setUp(false)
    store.actAsReplica()
    store.applyDisplayState({ slides: verses(3) as PresenterSlide[], currentIndex: 0, isBlanked: false, planId: 'plan-7' })
    store.next()
    expect(hub.push).not.toHaveBeenCalled()
  })
})
