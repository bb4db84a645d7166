// Dragging a block on the editor's stage. A press selects the block; the
// block moves only once the pointer has travelled 4 pixels, so a click never
// nudges it. While moving, the position snaps to the stage and to the other
// blocks (Alt moves freely) and is held in memory only; the deck is written
// once, when the drag ends. Release, cancel, a lost window focus and leaving
// the screen all end the drag the same way.
import { onScopeDispose, ref } from 'vue'
import type { NotationElement, NotationSlide } from './deckModel'
import { freeBox, snapBox, type Box } from './snapping'

export const DRAG_THRESHOLD_PX = 4

export interface StageGuides {
  x: number[]
  y: number[]
}

export interface StageDragOptions {
  stage: () => HTMLElement | null
  slide: () => NotationSlide | null
  select: (elementId: string) => void
  /** Moves the block in memory only. */
  move: (slideId: string, elementId: string, x: number, y: number) => void
  /** Writes the deck once at the end of a drag that moved something. */
  persist: () => void
}

interface DragState {
  slideId: string
  elementId: string
  pointerId: number
  startX: number
  startY: number
  elementX: number
  elementY: number
  width: number
  height: number
  rect: DOMRect
  /** The other blocks' boxes, taken once: nothing else on the slide moves during a drag. */
  others: Box[]
  target: HTMLElement | null
  hasMoved: boolean
}

const noGuides = (): StageGuides => ({ x: [], y: [] })
const sameList = (a: number[], b: number[]) => a.length === b.length && a.every((value, i) => value === b[i])
const sameGuides = (a: StageGuides, b: StageGuides) => sameList(a.x, b.x) && sameList(a.y, b.y)

export function useStageDrag(options: StageDragOptions) {
  const guides = ref<StageGuides>(noGuides())
  let drag: DragState | null = null

  function onMove(event: PointerEvent): void {
    if (!drag || event.pointerId !== drag.pointerId) return
    const dx = event.clientX - drag.startX
    const dy = event.clientY - drag.startY
    if (!drag.hasMoved && Math.hypot(dx, dy) < DRAG_THRESHOLD_PX) return
    drag.hasMoved = true
    const rawX = drag.elementX + (dx / drag.rect.width) * 100
    const rawY = drag.elementY + (dy / drag.rect.height) * 100
    const size = { width: drag.width, height: drag.height }
    const result = event.altKey ? freeBox(rawX, rawY, size) : snapBox(rawX, rawY, size, drag.others)
    // Guides change far less often than the position; an unchanged guide re-renders nothing.
    if (!sameGuides(guides.value, result.guides)) guides.value = result.guides
    options.move(drag.slideId, drag.elementId, result.x, result.y)
  }

  function end(): void {
    const finished = drag
    drag = null
    removeListeners()
    if (guides.value.x.length > 0 || guides.value.y.length > 0) guides.value = noGuides()
    if (!finished) return
    try {
      if (finished.target?.hasPointerCapture?.(finished.pointerId)) finished.target.releasePointerCapture(finished.pointerId)
    } catch {
      // The block may be gone already.
    }
    if (finished.hasMoved) options.persist()
  }

  function addListeners(): void {
    window.addEventListener('pointermove', onMove, true)
    window.addEventListener('pointerup', end, true)
    window.addEventListener('pointercancel', end, true)
    document.addEventListener('pointerup', end, true)
    document.addEventListener('pointercancel', end, true)
    window.addEventListener('blur', end)
  }

  function removeListeners(): void {
    window.removeEventListener('pointermove', onMove, true)
    window.removeEventListener('pointerup', end, true)
    window.removeEventListener('pointercancel', end, true)
    document.removeEventListener('pointerup', end, true)
    document.removeEventListener('pointercancel', end, true)
    window.removeEventListener('blur', end)
  }

  function start(event: PointerEvent, element: NotationElement): void {
    const slide = options.slide()
    const rect = options.stage()?.getBoundingClientRect()
    if (!slide || !rect || rect.width <= 0 || rect.height <= 0) return
    end()
    event.preventDefault()
    const target = event.currentTarget instanceof HTMLElement ? event.currentTarget : null
    try {
      target?.setPointerCapture?.(event.pointerId)
    } catch {
      // Capture is a nicety; the window listeners follow the pointer anyway.
    }
    options.select(element.id)
    drag = {
      slideId: slide.verseRef,
      elementId: element.id,
      pointerId: event.pointerId,
      startX: event.clientX,
      startY: event.clientY,
      elementX: element.x,
      elementY: element.y,
      width: element.width,
      height: element.height,
      rect,
      others: slide.elements
        .filter((other) => other.id !== element.id)
        .map((other) => ({ x: other.x, y: other.y, width: other.width, height: other.height })),
      target,
      hasMoved: false,
    }
    addListeners()
  }

  onScopeDispose(end)

  return { guides, start, end, isDragging: () => drag !== null }
}
