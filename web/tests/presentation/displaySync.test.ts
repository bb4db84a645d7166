// The controlling window sends heavy backgrounds once per display session and
// only positions on each step; these cases follow real message sequences
// between a master store and display views, including lost messages.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import type { DisplayStateMessage, NotationSlide, ScriptureSlide } from '@/presentation/displayChannel'
import { FakeBroadcastChannel, installFakeBroadcastChannel, resetFakeHost, type FakeHost } from '../support/displayFakes'
import { useMemoryStorage } from '../support/memoryStorage'

vi.mock('@/core/native', async () => (await import('../support/displayFakes')).nativeModuleMock())
vi.mock('@/core/platform', async () => (await import('../support/displayFakes')).platformModuleMock())

const { usePresenterStore } = await import('@/presentation/presenterStore')
const { default: PresenterDisplayView } = await import('@/presentation/PresenterDisplayView.vue')
const { createDisplayReceiver, createDisplaySender } = await import('@/presentation/displaySync')
const { linkMaster } = await import('@/presentation/displayLink')

const picture = (n: number) => `data:image/png;base64,${String(n).padStart(4, '0')}${'Q'.repeat(6000)}`
function deck(pictures: number[]): NotationSlide[] {
  return pictures.map((p, i) => ({
    source: 'notation',
    verseRef: `notation-${i}`,
    title: `Slide ${i + 1}`,
    text: `Point ${i + 1}`,
    background: { type: 'image', value: picture(p), textTone: 'light' },
    elements: [],
  }))
}
const verses: ScriptureSlide[] = [1, 2, 3].map((verse) => ({
  source: 'scripture',
  verseRef: `John.3.${verse}`,
  text: `Verse ${verse}`,
  book: 'John',
  chapter: 3,
  verse,
}))

const states = () =>
  FakeBroadcastChannel.posted.map((p) => p.data as DisplayStateMessage & { type: string }).filter((m) => m.type === 'state')
const assetsOf = (m: DisplayStateMessage | undefined) => Object.keys(m?.assets ?? {}).length
const readies = () => FakeBroadcastChannel.posted.filter((p) => (p.data as { type: string }).type === 'ready')

let host: FakeHost
const wrappers: VueWrapper[] = []
let masterPinia: Pinia
const links: { unlink(): void }[] = []

/** The controlling window's store, linked as the client's start-up links it. */
function setUp(native = false) {
  host = resetFakeHost(native)
  installFakeBroadcastChannel()
  useMemoryStorage()
  masterPinia = createPinia()
  setActivePinia(masterPinia)
  const store = usePresenterStore(masterPinia)
  links.push(linkMaster(store, { tell: () => {} }))
  return store
}

/** A display page of its own, with its own store, as the presenter window or a second tab has. */
async function openDisplay() {
  const wrapper = mount(PresenterDisplayView, { attachTo: document.body, global: { plugins: [createPinia()] } })
  wrappers.push(wrapper)
  await flushPromises()
  setActivePinia(masterPinia)
  return wrapper
}
// The display shows pictures by blob: addresses; each one made here is kept to check it holds a picture.
const madeBlobs = new Map<string, Blob>()
const makeObjectUrl = URL.createObjectURL
URL.createObjectURL = (blob: Blob) => {
  const address = makeObjectUrl.call(URL, blob)
  madeBlobs.set(address, blob)
  return address
}
const PICTURE_BYTES = ((4 + 6000) / 4) * 3
const shown = (w: VueWrapper) => {
  const root = w.get('#presenter-display-root')
  const stage = root.find('[style*="background-image"]')
  const address = /url\("?(blob:[^")]+)/.exec(stage.exists() ? (stage.attributes('style') ?? '') : '')?.[1]
  return {
    ref: root.attributes('data-current-ref'),
    state: root.attributes('data-display-state'),
    picture: address !== undefined && madeBlobs.get(address)?.size === PICTURE_BYTES,
  }
}

afterEach(() => {
  for (const w of wrappers.splice(0)) w.unmount()
  for (const link of links.splice(0)) link.unlink()
  vi.useRealTimers()
})

describe('sending the state without resending what the display holds', () => {
  it('carries each background with the first message only; steps carry the position alone', () => {
    const store = setUp()
    store.loadSlides(deck([1, 2, 1]))
    store.next()
    store.toggleBlank()
    store.goTo(0)
    const [load, ...steps] = states()
    // One picture used twice travels once.
    expect(assetsOf(load)).toBe(2)
    expect(load.slides).toHaveLength(3)
    expect(JSON.stringify(load.slides)).not.toContain('QQQQ')
    for (const step of steps) {
      expect(step.slides).toBeUndefined()
      expect(step.assets).toBeUndefined()
      expect(step.deck).toBe(load.deck)
    }
    expect(steps.map((s) => [s.currentIndex, s.isBlanked])).toEqual([
      [1, false],
      [1, true],
      [0, false],
    ])
    expect(states().map((s) => s.seq)).toEqual([1, 2, 3, 4])
  })

  it('sends a new list with only the backgrounds the display does not hold yet', () => {
    const store = setUp()
    store.loadSlides(deck([1, 2]))
    store.loadSlides(deck([2, 3]))
    expect(Object.values(states()[1].assets ?? {}).map((v) => v.slice(22, 26))).toEqual(['0003'])
    // A list without heavy backgrounds, and an empty one, go whole every time: they cost nothing.
    store.loadSlides(verses)
    store.clearSlides()
    store.toggleBlank()
    expect(states().slice(2).map((s) => s.slides?.length)).toEqual([3, 0, 0])
  })

  it('answers a fresh ready with everything, once per request even when it comes by both routes', async () => {
    // The re-sends after opening would otherwise go on into later cases.
    vi.useFakeTimers()
    const store = setUp(true)
    store.loadSlides(deck([1, 2]))
    await store.openDisplayWindow()
    const ask = { type: 'ready', display: 'window-a', ask: 1 }
    const before = states().length
    FakeBroadcastChannel.otherTab().postMessage(ask)
    host.fire('orlavex:presenter-display-ready', ask)
    const answers = states().slice(before)
    expect(answers).toHaveLength(1)
    expect(assetsOf(answers[0])).toBe(2)
    store.next()
    expect(assetsOf(states().at(-1))).toBe(0)
    // A ready without an identity (an older page) is always answered in full.
    host.fire('orlavex:presenter-display-ready', { type: 'ready' })
    expect(assetsOf(states().at(-1))).toBe(2)
  })
})

describe('display views following the controlling window', () => {
  it('shows the list with its pictures, follows steps, and ignores the copy by the second route', async () => {
    const store = setUp()
    const display = await openDisplay()
    store.loadSlides(deck([1, 2, 3]))
    await flushPromises()
    expect(shown(display)).toEqual({ ref: 'notation-0', state: 'slide', picture: true })
    store.next()
    store.next()
    await flushPromises()
    expect(shown(display)).toEqual({ ref: 'notation-2', state: 'slide', picture: true })
    // The first step arriving late by the other route must not take the screen back.
    FakeBroadcastChannel.otherTab().postMessage(states()[1])
    await flushPromises()
    expect(shown(display).ref).toBe('notation-2')
  })

  it('a display that missed the list asks again and catches up, with the pictures', async () => {
    const store = setUp()
    const early = await openDisplay()
    store.loadSlides(deck([1, 2]))
    // A second tab opens, but its ready signal is lost: the next step is all it hears.
    const deliver = FakeBroadcastChannel.prototype.deliver
    const lose = vi.spyOn(FakeBroadcastChannel.prototype, 'deliver').mockImplementation(function (this: FakeBroadcastChannel, data) {
      if ((data as { type: string }).type !== 'ready') deliver.call(this, data)
    })
    const late = await openDisplay()
    lose.mockRestore()
    expect(shown(late).state).toBe('empty')
    const asked = readies().length
    store.next()
    await flushPromises()
    expect(readies().length).toBe(asked + 1)
    expect(shown(late)).toEqual({ ref: 'notation-1', state: 'slide', picture: true })
    expect(shown(early)).toEqual({ ref: 'notation-1', state: 'slide', picture: true })
  })

  it('a display whose held pictures were lost asks when a list names one and recovers', () => {
    const sender = createDisplaySender('main')
    const receiver = createDisplayReceiver('window')
    sender.setSlides(deck([1, 2]))
    expect(receiver.receive(sender.message({ currentIndex: 0, isBlanked: false, planId: null })).kind).toBe('slides')
    // The page reloads: a new receiver holds nothing, but the sender thinks it does.
    const reloaded = createDisplayReceiver('window')
    sender.setSlides(deck([2, 1]))
    expect(reloaded.receive(sender.message({ currentIndex: 1, isBlanked: false, planId: null }))).toEqual({ kind: 'missing' })
    sender.forgetDelivered()
    const again = reloaded.receive(sender.message({ currentIndex: 1, isBlanked: false, planId: null }))
    expect(again).toMatchObject({ kind: 'slides', currentIndex: 1 })
    expect(again.kind === 'slides' && again.slides.map((s) => (s.source === 'notation' ? s.background : null))).toEqual([
      { type: 'image', value: picture(2), textTone: 'light' },
      { type: 'image', value: picture(1), textTone: 'light' },
    ])
    // Only the shown list's pictures are held.
    sender.setSlides(deck([3]))
    reloaded.receive(sender.message({ currentIndex: 0, isBlanked: false, planId: null }))
    expect(reloaded.heldAssets()).toHaveLength(1)
  })
})
