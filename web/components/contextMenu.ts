// Where the verse and item menu opens: at the pointer, flipped away from the
// window's right and bottom edges when it would not fit.

export const CONTEXT_MENU_WIDTH_ROOM = 210
export const CONTEXT_MENU_HEIGHT_ROOM = 240
const EDGE = 4

export function contextMenuPosition(
  x: number,
  y: number,
  viewportWidth: number,
  viewportHeight: number,
): { left: number; top: number } {
  let left = x
  let top = y
  if (viewportWidth - x < CONTEXT_MENU_WIDTH_ROOM) left = x - CONTEXT_MENU_WIDTH_ROOM
  if (viewportHeight - y < CONTEXT_MENU_HEIGHT_ROOM) top = y - CONTEXT_MENU_HEIGHT_ROOM
  return { left: Math.max(EDGE, left), top: Math.max(EDGE, top) }
}
