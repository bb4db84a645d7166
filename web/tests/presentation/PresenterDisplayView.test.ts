import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { FakeBroadcastChannel, installFakeBroadcastChannel, resetFakeHost, type FakeHost } from '../support/displayFakes'
import { useMemoryStorage } from '../support/memoryStorage'

vi.mock('@/core/native', async () => (await import('../support/displayFakes')).nativeModuleMock())
vi.mock('@/core/platform', async () => (await import('../support/displayFakes')).platformModuleMock())

const { default: PresenterDisplayView } = await import('@/presentation/PresenterDisplayView.vue')
const { default: OPresenterSlide } = await import('@/presentation/OPresenterSlide.vue')
const { usePresenterStore } = await import('@/presentation/presenterStore')

const JOHN_3 = [16, 17, 18].map((verse) => ({
  source: 'scripture',
  verseRef: `John.3.${verse}`,
  text: `John 3:${verse} text`,
  book: 'John',
  chapter: 3,
  verse,
}))
const state = (overrides: Record<string, unknown> = {}) => ({
  type: 'state',
  slides: JOHN_3,
  currentIndex: 0,
  isBlanked: false,
  planId: null,
  ...overrides,
})

let host: FakeHost
let wrapper: VueWrapper | null = null
let controller: FakeBroadcastChannel

async function mountDisplay(native: boolean) {
  host = resetFakeHost(native)
  installFakeBroadcastChannel()
  controller = FakeBroadcastChannel.otherTab()
  useMemoryStorage()
  setActivePinia(createPinia())
  wrapper = mount(PresenterDisplayView, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

const postedBy = (channel: FakeBroadcastChannel | null, type: string) =>
  FakeBroadcastChannel.posted.filter((p) => (channel === null || p.from !== channel) && (p.data as { type: string }).type === type)
const root = () => wrapper!.get('#presenter-display-root')
const shownText = () => root().find('[data-presenter-slide-text]').text()
const press = (key: string) => window.dispatchEvent(new KeyboardEvent('keydown', { key, cancelable: true }))

beforeEach(() => {
  vi.spyOn(window, 'close').mockImplementation(() => {})
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

describe('PresenterDisplayView', () => {
  it('asks for the state once it listens, shows what it receives and stays empty before', async () => {
    await mountDisplay(false)
    expect(postedBy(controller, 'ready')).toHaveLength(1)
    expect(root().attributes('data-display-state')).toBe('empty')
    expect(root().find('[data-presenter-slide-text]').exists()).toBe(false)

    controller.postMessage(state({ currentIndex: 1 }))
    await flushPromises()
    expect(shownText()).toBe('John 3:17 text')
    expect(root().attributes('data-current-ref')).toBe('John.3.17')
  })

  it('shows a blanked state as a black window even with a slide current', async () => {
    await mountDisplay(false)
    controller.postMessage(state({ isBlanked: true }))
    await flushPromises()
    expect(root().attributes('data-display-state')).toBe('blanked')
    expect(root().attributes('style')).toContain('background: #000000')
    expect(root().find('[data-presenter-slide-text]').exists()).toBe(false)
  })

  it('shows markup in a slide as text', async () => {
    await mountDisplay(false)
    controller.postMessage(state({ slides: [{ ...JOHN_3[0], text: '<img src=x onerror="alert(1)">' }] }))
    await flushPromises()
    expect(root().find('img').exists()).toBe(false)
    expect(shownText()).toBe('<img src=x onerror="alert(1)">')
  })

  it('drops the plan of a received state, so this window never speaks to the hub', async () => {
    await mountDisplay(false)
    controller.postMessage(state({ planId: 'plan-7' }))
    await flushPromises()
    expect(usePresenterStore().session.planId).toBeNull()
  })

  it('steps only its own copy from the keys until the controlling window sends again', async () => {
    await mountDisplay(false)
    controller.postMessage(state())
    await flushPromises()
    press('ArrowRight')
    press(' ')
    await flushPromises()
    expect(shownText()).toBe('John 3:18 text')
    press('b')
    await flushPromises()
    expect(root().attributes('data-display-state')).toBe('blanked')
    controller.postMessage(state({ currentIndex: 1 }))
    await flushPromises()
    expect(shownText()).toBe('John 3:17 text')
  })

  it('in a browser, Escape says closed once and closes the tab', async () => {
    await mountDisplay(false)
    press('Escape')
    await flushPromises()
    wrapper!.unmount()
    wrapper = null
    expect(postedBy(controller, 'closed')).toHaveLength(1)
    expect(window.close).toHaveBeenCalledOnce()
  })

  it('in the desktop host, takes state from the native event, says ready there and lets the host close the window', async () => {
    await mountDisplay(true)
    expect(host.emitted.filter((e) => e.event === 'orlavex:presenter-display-ready')).toHaveLength(1)
    host.fire('orlavex:presenter-display-state', state({ currentIndex: 2 }))
    await flushPromises()
    expect(shownText()).toBe('John 3:18 text')

    press('Escape')
    await flushPromises()
    expect(host.invoke).toHaveBeenCalledWith('close_presenter_window', undefined)
    expect(window.close).not.toHaveBeenCalled()
    wrapper!.unmount()
    wrapper = null
    expect(host.emitted.filter((e) => e.event === 'orlavex:presenter-display-closed')).toHaveLength(1)
    expect(host.listenerCount('orlavex:presenter-display-state')).toBe(0)
  })
})

describe('OPresenterSlide', () => {
  beforeEach(() => {
    useMemoryStorage()
    setActivePinia(createPinia())
  })

  it.each([
    ['no slide with the empty hint', { slide: null, showEmpty: true }, 'Select a chapter or song to begin'],
    ['no slide without the hint', { slide: null }, ''],
    ['a blanked slide', { slide: JOHN_3[0], blanked: true, showEmpty: true }, ''],
    ['a verse with its reference', { slide: JOHN_3[0] }, 'John 3:16 textJohn 3:16'],
    [
      'a song section',
      { slide: { source: 'song', verseRef: 'song.g.0', text: 'Amazing grace', songTitle: 'Grace', sectionLabel: 'Verse 1' } },
      'Verse 1Amazing graceGrace',
    ],
  ])('draws %s', (_name, props, expected) => {
    const slide = mount(OPresenterSlide, { props: { slideKey: 0, ...props } as never })
    expect(slide.text().replace(/\s+/g, '')).toBe(expected.replace(/\s+/g, ''))
  })
})
