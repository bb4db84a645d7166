// Page-wide bookkeeping shared by every open dialog: the page behind stays
// still while any dialog is open, and only the topmost one answers Escape.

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
