// The two ends of the display channel with real pages on each side: the
// controlling window's store and presenter settings, and display views with
// their own stores, as a presenter window or a second tab has.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import type { ScriptureSlide } from '@/presentation/displayChannel'
import { FakeBroadcastChannel, installFakeBroadcastChannel, resetFakeHost, type FakeHost } from '../support/displayFakes'
import { useMemoryStorage } from '../support/memoryStorage'

vi.mock('@/core/native', async () => (await import('../support/displayFakes')).nativeModuleMock())
vi.mock('@/core/platform', async () => (await import('../support/displayFakes')).platformModuleMock())

const { usePresenterStore } = await import('@/presentation/presenterStore')
const { useBiblePreferencesStore, PRESENTER_BACKGROUND_CSS } = await import('@/bible/biblePreferencesStore')
const { default: PresenterDisplayView } = await import('@/presentation/PresenterDisplayView.vue')
const { linkMaster, HEARTBEAT_MS, MISSED_BEATS_BEFORE_STALL, tellOperator } = await import('@/presentation/displayLink')
const { createDisplayReceiver, createDisplaySender } = await import('@/presentation/displaySync')
const { useOToast } = await import('@/shell/useOToast')

const verses: ScriptureSlide[] = [16, 17].map((verse) => ({
  source: 'scripture',
  verseRef: `John.3.${verse}`,
  text: `John 3:${verse} text`,
  book: 'John',
  chapter: 3,
  verse,
}))

let host: FakeHost
let masterPinia: Pinia
const wrappers: VueWrapper[] = []
const links: { unlink(): void }[] = []
const told = vi.fn()

function setUp(native = false) {
  host = resetFakeHost(native)
  installFakeBroadcastChannel()
  useMemoryStorage()
  told.mockReset()
  masterPinia = createPinia()
  setActivePinia(masterPinia)
  const store = usePresenterStore(masterPinia)
  const prefs = useBiblePreferencesStore(masterPinia)
  links.push(linkMaster(store, { prefs, tell: told }))
  return { store, prefs }
}

async function openDisplay() {
  const wrapper = mount(PresenterDisplayView, { attachTo: document.body, global: { plugins: [createPinia()] } })
  wrappers.push(wrapper)
  await flushPromises()
  setActivePinia(masterPinia)
  return wrapper
}

const root = (w: VueWrapper) => w.get('#presenter-display-root')
const states = () => FakeBroadcastChannel.posted.map((p) => p.data as { type: string }).filter((m) => m.type === 'state')

afterEach(() => {
  for (const w of wrappers.splice(0)) w.unmount()
  for (const link of links.splice(0)) link.unlink()
  vi.useRealTimers()
})

describe('the look of the output follows the presenter settings live', () => {
  it('a theme, text size and reference change reach an open display tab at once', async () => {
    const { store, prefs } = setUp()
    store.loadSlides(verses)
    const display = await openDisplay()
    expect(root(display).attributes('data-presenter-background')).toBe('black')
    expect(display.find('[data-presenter-slide-reference]').exists()).toBe(true)

    prefs.setPresenterBackground('navy')
    prefs.setPresenterFontScale('auditorium')
    prefs.setPresenterShowVerseRef(false)
    await flushPromises()
    expect(root(display).attributes('data-presenter-background')).toBe('navy')
    expect(root(display).attributes('style')).toContain(`background: ${PRESENTER_BACKGROUND_CSS.navy}`)
    expect(root(display).attributes('data-presenter-font-scale')).toBe('auditorium')
    expect(display.find('[data-presenter-slide-reference]').exists()).toBe(false)

    prefs.setPresenterCustomBackground('#123456')
    prefs.setPresenterBackground('custom')
    await flushPromises()
    expect(root(display).attributes('style')).toContain('background: #123456')
    // A change of look with the same slide sends no slide list again.
    expect((states().at(-1) as { slides?: unknown }).slides).toBeUndefined()
  })

  it('carries the look once per change, and a display that missed it asks again', () => {
    const look = { background: 'warm', customBackground: '', fontScale: 'large', showVerseRef: true } as const
    const sender = createDisplaySender('main')
    const receiver = createDisplayReceiver('window')
    sender.setSlides(verses)
    sender.setLook(look)
    const first = sender.message({ currentIndex: 0, isBlanked: false, planId: null })
    expect(receiver.receive(first)).toMatchObject({ kind: 'slides', look })
    expect(receiver.receive(sender.message({ currentIndex: 1, isBlanked: false, planId: null }))).toEqual(
      expect.not.objectContaining({ look: expect.anything() }),
    )
    // The message with the next look is lost; the step after it names a look this display lacks.
    sender.setLook({ ...look, background: 'forest' })
    sender.message({ currentIndex: 1, isBlanked: true, planId: null })
    expect(receiver.receive(sender.message({ currentIndex: 1, isBlanked: false, planId: null }))).toEqual({ kind: 'missing' })
    sender.forgetDelivered()
    expect(receiver.receive(sender.message({ currentIndex: 1, isBlanked: false, planId: null }))).toMatchObject({
      look: { background: 'forest' },
    })
  })
})

describe('a display that stops answering', () => {
  it('is noticed by the heartbeat and reported back once it answers again, showing the state as it is now', async () => {
    vi.useFakeTimers()
    const { store } = setUp()
    store.loadSlides(verses)
    const display = await openDisplay()
    const displayChannel = FakeBroadcastChannel.open.at(-1)!
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * 4)
    expect(told).not.toHaveBeenCalled()

    // The tab hangs: nothing reaches its page any more.
    const deliver = displayChannel.deliver
    displayChannel.deliver = () => {}
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * (MISSED_BEATS_BEFORE_STALL + 1))
    expect(told.mock.calls).toEqual([['stalled']])

    // It comes back: the operator is told, and it shows the state as it is now.
    displayChannel.deliver = deliver
    store.next()
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * (MISSED_BEATS_BEFORE_STALL + 1))
    expect(told.mock.calls).toEqual([['stalled'], ['recovered']])
    await flushPromises()
    expect(root(display).attributes('data-current-ref')).toBe('John.3.17')
  })

  it('in the desktop app, a presenter page that starts again without an opening is reported as a restart', async () => {
    const { store } = setUp(true)
    store.loadSlides(verses)
    host.invoke.mockResolvedValue(null)
    await store.openDisplayWindow(1)
    host.fire('orlavex:presenter-display-ready', { type: 'ready', display: 'page-1', ask: 1 })
    expect(told).not.toHaveBeenCalled()
    vi.spyOn(Date, 'now').mockReturnValue(Date.now() + 60_000)
    // The host reloaded the page after its process ended: a new page asks for the state.
    host.fire('orlavex:presenter-display-ready', { type: 'ready', display: 'page-2', ask: 1 })
    expect(told.mock.calls).toEqual([['restarted']])
    expect(host.emitted.filter((e) => e.event === 'orlavex:presenter-display-state').at(-1)?.payload).toMatchObject({ slides: verses })
  })

  it('tells the operator in a toast', () => {
    const warning = vi.spyOn(useOToast(), 'warning').mockReturnValue(0)
    const success = vi.spyOn(useOToast(), 'success').mockReturnValue(0)
    tellOperator('stalled')
    tellOperator('recovered')
    expect(warning).toHaveBeenCalledWith('Display not responding', 'The presenter display stopped answering. Trying to reconnect it.')
    expect(success).toHaveBeenCalledWith('Display reconnected', 'The presenter display shows the current slide again.')
  })
})
