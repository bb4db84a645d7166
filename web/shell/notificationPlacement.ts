// Where the notifications panel opens, relative to the button that opened it.

export const PANEL_WIDTH = 320
/** The height the panel is placed as if it had, for keeping it on screen. */
export const PANEL_PLACEMENT_HEIGHT = 220
export const WINDOW_MARGIN = 12
export const ANCHOR_GAP = 8

export interface AnchorRect {
  top: number
  right: number
  bottom: number
  left: number
  width: number
  height: number
}

export interface PanelPlacement {
  top: number
  /** Set when the panel is placed from the left ... */
  left?: number
  /** ... or from the right edge of the window. */
  right?: number
  /** The point the panel grows from, as a CSS transform origin. */
  origin: string
}

/** The larger of value and low, then the smaller of that and the larger bound. */
export function clamp(value: number, low: number, high: number): number {
  return Math.min(Math.max(value, low), Math.max(low, high))
}

export function placeNotificationPanel(
  anchor: AnchorRect | null | undefined,
  viewport: { width: number; height: number },
): PanelPlacement {
  if (!anchor) return { top: 52, right: WINDOW_MARGIN, origin: 'top right' }
  const maxTop = viewport.height - PANEL_PLACEMENT_HEIGHT
  const inLeftHalf = anchor.left < viewport.width / 2
  const fitsRight = anchor.right + ANCHOR_GAP + PANEL_WIDTH <= viewport.width - WINDOW_MARGIN
  if (inLeftHalf && fitsRight) {
    return {
      left: anchor.right + ANCHOR_GAP,
      top: clamp(anchor.top, WINDOW_MARGIN, maxTop),
      origin: 'top left',
    }
  }
  const left = clamp(anchor.right - PANEL_WIDTH, WINDOW_MARGIN, viewport.width - PANEL_WIDTH - WINDOW_MARGIN)
  const top = clamp(anchor.bottom + ANCHOR_GAP, WINDOW_MARGIN, maxTop)
  // Grows from its top edge at the point below the anchor's centre.
  const originX = anchor.left + anchor.width / 2 - left
  return { left, top, origin: `${originX}px 0px` }
}
