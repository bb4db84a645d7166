// The search for the largest text scale that fits: checked against a model of
// wrapped text (whole lines, each as tall as the text is large), where the
// right answer is known by trying every hundredth, and counted, since each
// try is one layout before the slide is painted.
import { describe, expect, it } from 'vitest'
import { largestFit, MIN_FIT } from '@/presentation/slideFit'

/** Height over room of `chars` characters of a `fontPx` font wrapped in `width` px, at scale s. */
function wrappedText(chars: number, fontPx: number, width: number, room: number, extra = 0) {
  return (s: number) => {
    const perLine = Math.max(1, Math.floor(width / (fontPx * s * 0.5)))
    const lines = Math.ceil(chars / perLine)
    return (lines * fontPx * s * 1.2 + extra) / room
  }
}

function bestByTrial(overflowAt: (s: number) => number): number {
  for (let n = 100; n >= MIN_FIT * 100; n--) if (overflowAt(n / 100) <= 1) return n / 100
  return MIN_FIT
}

function run(overflowAt: (s: number) => number) {
  const tried: number[] = []
  let drawn = 1
  const scale = largestFit(
    (s) => {
      tried.push(s)
      drawn = s
      return overflowAt(s)
    },
    (s) => {
      drawn = s
    },
  )
  return { scale, tried, drawn }
}

describe('largestFit', () => {
  it('leaves text that fits at its chosen size after one measurement', () => {
    const { scale, tried } = run(wrappedText(120, 96, 1600, 1080))
    expect(scale).toBe(1)
    expect(tried).toEqual([1])
  })

  it.each([
    // chars, font px, column width, room, px that do not scale (reference, margins)
    ['a long verse at the largest size on a 1280 × 720 output', 530, 70, 896, 650, 90],
    ['the same on the 1920 × 1080 preview stage', 530, 96, 1600, 970, 140],
    ['a 4:3 output', 460, 56, 896, 700, 80],
    ['a song section of many short lines', 900, 80, 1024, 1000, 120],
    ['a text that only just overflows', 200, 80, 1000, 585, 0],
  ])('finds the largest scale that fits for %s, in a few measurements', (_name, chars, font, width, room, extra) => {
    const overflowAt = wrappedText(chars, font, width, room, extra)
    const { scale, tried, drawn } = run(overflowAt)
    expect(scale).toBe(bestByTrial(overflowAt))
    expect(overflowAt(scale)).toBeLessThanOrEqual(1)
    // The drawing is left at the answer.
    expect(drawn).toBe(scale)
    expect(tried.length).toBeLessThanOrEqual(6)
  })

  it('finds the answer for every text length, never in more than the allowed tries', () => {
    for (let chars = 40; chars <= 3000; chars += 37) {
      const overflowAt = wrappedText(chars, 90, 1200, 800, 60)
      const { scale, tried } = run(overflowAt)
      expect(scale, `${chars} characters`).toBe(bestByTrial(overflowAt))
      expect(tried.length).toBeLessThanOrEqual(8)
    }
  })

  it('stops at the floor when even the smallest size is too tall, and draws at the floor', () => {
    const { scale, drawn } = run(() => 5)
    expect(scale).toBe(MIN_FIT)
    expect(drawn).toBe(MIN_FIT)
  })
})
