// Drives the day grid with a pointer in happy-dom, which lays nothing out:
// every day column gets a 100 px wide box side by side after the 56 px time
// gutter, the grid's top at y = 0, and each event the box its style gives it.
import type { VueWrapper } from '@vue/test-utils'
import { nextTick } from 'vue'

export const COLUMN_WIDTH = 100
export const GUTTER = 56
export const yOf = (minute: number) => (minute * 64) / 60
export const xOf = (dayIndex: number) => GUTTER + dayIndex * COLUMN_WIDTH + COLUMN_WIDTH / 2

function box(el: Element, left: number, top: number, width: number, height: number) {
  Object.defineProperty(el, 'getBoundingClientRect', {
    configurable: true,
    value: () => ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON() {} }),
  })
}

/** Gives the columns and events their boxes; call again after the grid re-renders. */
export function layOut(wrapper: VueWrapper) {
  wrapper.findAll('.cal-week__column').forEach((column, i) => {
    const left = GUTTER + i * COLUMN_WIDTH
    box(column.element, left, 0, COLUMN_WIDTH, 24 * 64)
    for (const event of column.findAll('.cal-week__event')) {
      const style = (event.element as HTMLElement).style
      box(event.element, left, parseFloat(style.top), COLUMN_WIDTH / 2, parseFloat(style.height))
    }
  })
}

const pointer = (type: string, x: number, y: number) =>
  new PointerEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true, cancelable: true })

/** Presses on `target` at (x, y), moves through `path` and lets go over its last point. */
export async function drag(wrapper: VueWrapper, target: Element, from: [number, number], path: [number, number][]) {
  layOut(wrapper)
  target.dispatchEvent(pointer('pointerdown', ...from))
  for (const point of path) {
    document.dispatchEvent(pointer('pointermove', ...point))
    await nextTick()
  }
  const last = path[path.length - 1] ?? from
  document.dispatchEvent(pointer('pointerup', ...last))
  // The browser follows a press and release with a click on what lies under both.
  target.dispatchEvent(new MouseEvent('click', { clientX: last[0], clientY: last[1], bubbles: true }))
  await nextTick()
}
