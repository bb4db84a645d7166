// Where the verse and item menu opens: at the pointer, flipped away from the
// window's right and bottom edges when it would not fit.

export const CONTEXT_MENU_WIDTH_ROOM = 210
export const CONTEXT_MENU_HEIGHT_ROOM = 240
const EDGE = 4

/**
 * `menuHeight`, once the open menu has been measured, replaces the fixed
 * room below: a short menu near the bottom edge then ends at the pointer
 * instead of floating far above the verse it belongs to. `flipAt`, when
 * given, is where a menu that opens upward ends instead of `y`: a menu
 * anchored below a line of text ends above that line rather than covering it.
 */
export function contextMenuPosition(
  x: number,
  y: number,
  viewportWidth: number,
  viewportHeight: number,
  menuHeight?: number,
  flipAt?: number,
): { left: number; top: number } {
  let left = x
  let top = y
  const roomBelow = menuHeight ?? CONTEXT_MENU_HEIGHT_ROOM
  if (viewportWidth - x < CONTEXT_MENU_WIDTH_ROOM) left = x - CONTEXT_MENU_WIDTH_ROOM
  if (viewportHeight - y < roomBelow) top = (flipAt ?? y) - roomBelow
  return { left: Math.max(EDGE, left), top: Math.max(EDGE, top) }
}
