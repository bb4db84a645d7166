// Where a dragged block lands: on each axis its start, centre or end snaps to
// the stage's start, centre or end, or to another block's, when the pointer
// brings it within a small distance; the line it snapped to is shown as a
// guide. Pure arithmetic in stage percent, so it is the same at every size.

/** How close (in percentage points) a block must come to snap. */
export const SNAP_DISTANCE = 1.15

export interface Box {
  x: number
  y: number
  width: number
  height: number
}

export interface AxisSnap {
  position: number
  /** The guide line's position, or null when the axis did not snap. */
  guide: number | null
}

export interface SnapResult {
  x: number
  y: number
  guides: { x: number[]; y: number[] }
}

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high)

/**
 * One axis. `size` is the dragged block's size on it; `others` are the other
 * blocks' start and size on it, in slide order. On equal distances the
 * earlier candidate wins: the stage before blocks, earlier blocks first.
 */
export function snapAxis(raw: number, size: number, others: readonly { start: number; size: number }[]): AxisSnap {
  const high = 100 - size
  const position = clamp(raw, 0, high)
  const candidates: [number, number][] = [
    [0, 0],
    [50 - size / 2, 50],
    [100 - size, 100],
  ]
  for (const other of others) {
    candidates.push([other.start, other.start])
    candidates.push([other.start + other.size / 2 - size / 2, other.start + other.size / 2])
    candidates.push([other.start + other.size - size, other.start + other.size])
  }
  let best: AxisSnap | null = null
  let bestDistance = Infinity
  for (const [candidate, guide] of candidates) {
    const at = clamp(candidate, 0, high)
    const distance = Math.abs(at - position)
    if (distance < bestDistance) {
      bestDistance = distance
      best = { position: at, guide: clamp(guide, 0, 100) }
    }
  }
  return best && bestDistance <= SNAP_DISTANCE ? best : { position, guide: null }
}

/** Both axes of a dragged box against the other boxes of the slide. */
export function snapBox(rawX: number, rawY: number, dragged: Pick<Box, 'width' | 'height'>, others: readonly Box[]): SnapResult {
  const x = snapAxis(rawX, dragged.width, others.map((box) => ({ start: box.x, size: box.width })))
  const y = snapAxis(rawY, dragged.height, others.map((box) => ({ start: box.y, size: box.height })))
  return {
    x: x.position,
    y: y.position,
    guides: { x: x.guide === null ? [] : [x.guide], y: y.guide === null ? [] : [y.guide] },
  }
}

/** Alt held: the position is only kept on the stage, with no guide. */
export function freeBox(rawX: number, rawY: number, dragged: Pick<Box, 'width' | 'height'>): SnapResult {
  return { x: clamp(rawX, 0, 100 - dragged.width), y: clamp(rawY, 0, 100 - dragged.height), guides: { x: [], y: [] } }
}
