import { describe, expect, it } from 'vitest'
import { freeBox, snapAxis, snapBox } from '@/presentation/notations/snapping'

describe('snapping a dragged block', () => {
  it.each([
    // raw, size, other blocks (start, size), expected position, expected guide
    ['centres on the stage within 1.15 points', 39.2, 20, [], 40, 50],
    ['stays put at 1.3 points away', 38.7, 20, [], 38.7, null],
    ['snaps to the stage start', 0.9, 20, [], 0, 0],
    ['snaps its end to the stage end', 79.5, 20, [], 80, 100],
    ['is held on the stage past the right edge', 130, 20, [], 80, 100],
    ['lines its start up with another block', 30.6, 10, [{ start: 30, size: 20 }], 30, 30],
    ['lines its end up with another block’s end', 40.8, 10, [{ start: 30, size: 20 }], 40, 50],
  ])('%s', (_name, raw, size, others, position, guide) => {
    const result = snapAxis(raw, size, others)
    expect(result.position).toBeCloseTo(position, 10)
    expect(result.guide).toBe(guide)
  })

  it('on equal distances prefers the stage, then the earlier block', () => {
    // The stage centre (40 for size 20) and a block start at 40 are both 0.5 away.
    expect(snapAxis(40.5, 20, [{ start: 40, size: 10 }])).toEqual({ position: 40, guide: 50 })
    // Two blocks offer positions 0.5 below and 0.5 above: the earlier block on the slide wins.
    expect(snapAxis(20.5, 10, [{ start: 20, size: 30 }, { start: 21, size: 30 }])).toEqual({ position: 20, guide: 20 })
    expect(snapAxis(20.5, 10, [{ start: 21, size: 30 }, { start: 20, size: 30 }])).toEqual({ position: 21, guide: 21 })
  })

  it('snaps the two axes separately and reports a guide per snapped axis', () => {
    const other = { x: 10, y: 60, width: 30, height: 20 }
    expect(snapBox(39.2, 33, { width: 20, height: 10 }, [other])).toEqual({ x: 40, y: 33, guides: { x: [50], y: [] } })
    expect(snapBox(10.5, 59.4, { width: 20, height: 10 }, [other])).toEqual({ x: 10, y: 60, guides: { x: [10], y: [60] } })
  })

  it('with Alt only keeps the block on the stage', () => {
    expect(freeBox(39.2, -5, { width: 20, height: 10 })).toEqual({ x: 39.2, y: 0, guides: { x: [], y: [] } })
    expect(freeBox(99, 95, { width: 20, height: 10 })).toEqual({ x: 80, y: 90, guides: { x: [], y: [] } })
  })
})
