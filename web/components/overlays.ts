// Page-wide bookkeeping shared by every open dialog: the page behind stays
// still while any dialog is open, and only the topmost one answers Escape.
import { nextTick } from 'vue'

let scrollLocks = 0
let savedOverflow = ''
let savedPaddingRight = ''

/** Stops the page from scrolling; the returned function releases this lock once. */
export function lockPageScroll(): () => void {
  const body = document.body
  if (scrollLocks === 0) {
    savedOverflow = body.style.overflow
    savedPaddingRight = body.style.paddingRight
    // Keep the layout from jumping when the scroll bar disappears.
    const scrollbar = window.innerWidth - document.documentElement.clientWidth
    if (scrollbar > 0) body.style.paddingRight = `${scrollbar}px`
    body.style.overflow = 'hidden'
  }
  scrollLocks++
  let released = false
  return () => {
    if (released) return
    released = true
    scrollLocks--
    if (scrollLocks === 0) {
      body.style.overflow = savedOverflow
      body.style.paddingRight = savedPaddingRight
    }
  }
}

const dialogStack: symbol[] = []

/** Registers an open dialog; the returned function removes it again. */
export function pushDialog(token: symbol): () => void {
  dialogStack.push(token)
  return () => {
    const index = dialogStack.lastIndexOf(token)
    if (index >= 0) dialogStack.splice(index, 1)
  }
}

export function isTopDialog(token: symbol): boolean {
  return dialogStack[dialogStack.length - 1] === token
}

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])'

export function focusableWithin(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE))
}

/**
 * Backdrop handlers that close a dialog only on a click that starts and ends
 * on the backdrop itself: a text selection dragged out of the dialog also
 * ends there, and must not close it.
 */
export function backdropDismiss(close: () => void) {
  let pressStartedOnBackdrop = false
  return {
    onPointerdown(event: PointerEvent) {
      pressStartedOnBackdrop = event.target === event.currentTarget
    },
    onClick(event: MouseEvent) {
      const onBackdrop = event.target === event.currentTarget && pressStartedOnBackdrop
      pressStartedOnBackdrop = false
      if (onBackdrop) close()
    },
  }
}

/**
 * What every modal layer does with the keyboard, for dialogs and for panels
 * that turn into drawers on a narrow window: while held, Escape closes the
 * layer when it is the topmost one, Tab and Shift+Tab go round inside it, and
 * on release focus goes back to where it was when the layer opened.
 */
export function createFocusHold(root: () => HTMLElement | null, onEscape: () => void) {
  const token = Symbol('layer')
  let leaveStack: (() => void) | null = null
  let returnFocusTo: HTMLElement | null = null

  function onKeydown(event: KeyboardEvent) {
    const layer = root()
    if (!isTopDialog(token) || !layer) return
    if (event.key === 'Escape') {
      event.stopPropagation()
      onEscape()
    } else if (event.key === 'Tab') {
      const items = focusableWithin(layer)
      if (items.length === 0) {
        event.preventDefault()
        layer.focus()
        return
      }
      const first = items[0]
      const last = items[items.length - 1]
      const inside = layer.contains(document.activeElement)
      if (event.shiftKey && (document.activeElement === first || !inside)) {
        event.preventDefault()
        last.focus()
      } else if (!event.shiftKey && (document.activeElement === last || !inside)) {
        event.preventDefault()
        first.focus()
      }
    }
  }

  return {
    get held() {
      return leaveStack !== null
    },
    /** Takes the keyboard; `start` is where focus goes (once the layer is on the page). */
    hold(start: (layer: HTMLElement) => HTMLElement | null | undefined) {
      if (leaveStack) return Promise.resolve()
      leaveStack = pushDialog(token)
      returnFocusTo = document.activeElement instanceof HTMLElement ? document.activeElement : null
      document.addEventListener('keydown', onKeydown)
      return nextTick().then(() => {
        const layer = root()
        if (leaveStack && layer) (start(layer) || layer).focus()
      })
    },
    release() {
      if (!leaveStack) return
      leaveStack()
      leaveStack = null
      document.removeEventListener('keydown', onKeydown)
      if (returnFocusTo?.isConnected) returnFocusTo.focus()
      returnFocusTo = null
    },
  }
}
