import { describe, expect, it } from 'vitest'
import { clamp, placeNotificationPanel, type AnchorRect } from '@/shell/notificationPlacement'

function anchor(left: number, top: number, size = 28): AnchorRect {
  return { left, top, right: left + size, bottom: top + size, width: size, height: size }
}

const WINDOW = { width: 1280, height: 800 }

describe('notification panel placement', () => {
  it('sits 52 px from the top and 12 px from the right without an anchor', () => {
    expect(placeNotificationPanel(null, WINDOW)).toEqual({ top: 52, right: 12, origin: 'top right' })
  })

  it.each([
    ['a sidebar button: to its right, level with it', anchor(150, 10), { left: 186, top: 12, origin: 'top left' }],
    ['a sidebar button low in a short window: top held 220 px above the bottom', anchor(16, 700), { left: 52, top: 580, origin: 'top left' }],
    ['a top-bar button at the right edge: below it, right edges aligned', anchor(1236, 12), { left: 944, top: 48, origin: '306px 0px' }],
    ['a button near the left edge below the middle of a short window', anchor(600, 700), { left: 636, top: 580, origin: 'top left' }],
  ])('%s', (_, rect, expected) => {
    expect(placeNotificationPanel(rect, WINDOW)).toEqual(expected)
  })

  it('goes below a left-half anchor when the panel would not fit to its right', () => {
    // Right edge 300: 300 + 8 + 320 = 628 just fits a 640 px window; 308 does not.
    expect(placeNotificationPanel(anchor(272, 10), { width: 640, height: 800 })).toMatchObject({ left: 308, top: 12 })
    expect(placeNotificationPanel(anchor(280, 10), { width: 640, height: 800 })).toMatchObject({ left: 12, top: 46 })
  })

  it('keeps the panel 12 px inside a window too narrow for it', () => {
    const placed = placeNotificationPanel(anchor(200, 10), { width: 300, height: 200 })
    expect(placed).toMatchObject({ left: 12, top: 12 })
  })

  it('clamps as the larger of value and low, then the smaller of that and the larger bound', () => {
    expect(clamp(5, 12, 100)).toBe(12)
    expect(clamp(150, 12, 100)).toBe(100)
    expect(clamp(50, 12, -20)).toBe(12)
  })
})
