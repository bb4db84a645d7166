// The slide cross-fade: old out, then new in, 0.12 s with ease timing each;
// the new slide's hook is told only when its fade is over; a cut where less
// motion is wanted or animations are missing.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { cancelSlideFade, fadeSlide } from '@/presentation/slideFade'

interface Started {
  keyframes: Keyframe[]
  options: KeyframeAnimationOptions
  finish: () => void
  cancel: ReturnType<typeof vi.fn>
  animation: { timeline: unknown }
}

/** A slide frame whose animations are started by hand and finished by the test. */
function frame(opacityNow = '1') {
  const el = document.createElement('div')
  const started: Started[] = []
  el.animate = ((keyframes: Keyframe[], options: KeyframeAnimationOptions) => {
    let finish!: () => void
    let fail!: (error: Error) => void
    const finished = new Promise<void>((resolve, reject) => {
      finish = resolve
      fail = reject
    })
    const cancel = vi.fn(() => fail(new Error('AbortError')))
    const animation = { finished, cancel, timeline: {} }
    started.push({ keyframes, options, finish, cancel, animation })
    return animation as unknown as Animation
  }) as typeof el.animate
  vi.spyOn(window, 'getComputedStyle').mockReturnValue({ opacity: opacityNow } as CSSStyleDeclaration)
  return { el, started }
}

function wantLessMotion(wanted: boolean) {
  vi.spyOn(window, 'matchMedia').mockReturnValue({ matches: wanted } as MediaQueryList)
}

afterEach(() => vi.restoreAllMocks())

describe('fadeSlide', () => {
  it('fades out fully, then in, each over 0.12 s with ease timing, telling the hook only at the end', async () => {
    wantLessMotion(false)
    const { el, started } = frame()
    const done = vi.fn()
    fadeSlide(el, 'out', done)
    expect(started[0].keyframes).toEqual([{ opacity: 1 }, { opacity: 0 }])
    expect(started[0].options).toMatchObject({ duration: 120, easing: 'ease', fill: 'forwards' })
    expect(el.dataset.fade).toBe('out')
    await Promise.resolve()
    expect(done).not.toHaveBeenCalled()
    started[0].finish()
    await vi.waitFor(() => expect(done).toHaveBeenCalledTimes(1))
    expect(el.dataset.fade).toBeUndefined()
    // An animation left on the page's timeline is kept alive for good: every one is let go once over.
    expect(started[0].cancel).toHaveBeenCalledTimes(1)
    expect(started[0].animation.timeline).toBeNull()

    const entering = frame()
    const entered = vi.fn()
    fadeSlide(entering.el, 'in', entered)
    expect(entering.started[0].keyframes).toEqual([{ opacity: 0 }, { opacity: 1 }])
    expect(entering.started[0].options).toMatchObject({ duration: 120, easing: 'ease', fill: 'backwards' })
    entering.started[0].finish()
    await vi.waitFor(() => expect(entered).toHaveBeenCalledTimes(1))
    expect(entering.started[0].animation.timeline).toBeNull()
  })

  it('a slide that leaves while still coming in fades out from where it was, and its fade-in never reports', async () => {
    wantLessMotion(false)
    const { el, started } = frame('0.4')
    const entered = vi.fn()
    const left = vi.fn()
    fadeSlide(el, 'in', entered)
    fadeSlide(el, 'out', left)
    expect(started[0].cancel).toHaveBeenCalled()
    expect(started[1].keyframes).toEqual([{ opacity: 0.4 }, { opacity: 0 }])
    started[1].finish()
    await vi.waitFor(() => expect(left).toHaveBeenCalledTimes(1))
    expect(entered).not.toHaveBeenCalled()
  })

  it('a cancelled fade leaves the frame unmarked and does not report', async () => {
    wantLessMotion(false)
    const { el, started } = frame()
    const done = vi.fn()
    fadeSlide(el, 'out', done)
    cancelSlideFade(el)
    expect(started[0].cancel).toHaveBeenCalled()
    expect(started[0].animation.timeline).toBeNull()
    expect(el.dataset.fade).toBeUndefined()
    await Promise.resolve()
    expect(done).not.toHaveBeenCalled()
  })

  it.each([
    ['less motion is wanted', true, true],
    ['the page has no animations', false, false],
  ])('cuts at once when %s', (_name, lessMotion, canAnimate) => {
    wantLessMotion(lessMotion)
    const { el, started } = frame()
    if (!canAnimate) (el as { animate?: unknown }).animate = undefined
    const done = vi.fn()
    fadeSlide(el, 'in', done)
    expect(done).toHaveBeenCalledTimes(1)
    expect(started).toEqual([])
    expect(el.dataset.fade).toBeUndefined()
  })
})
