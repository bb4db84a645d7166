// The keys that step a presentation, shared by the overlay and the presenter
// window so that an operator's habits work the same on either.
export type PresenterKeyAction = 'next' | 'prev' | 'toggleBlank'

const ACTIONS: Record<string, PresenterKeyAction> = {
  ArrowRight: 'next',
  ArrowDown: 'next',
  PageDown: 'next',
  ' ': 'next',
  Enter: 'next',
  ArrowLeft: 'prev',
  ArrowUp: 'prev',
  PageUp: 'prev',
  Backspace: 'prev',
  b: 'toggleBlank',
  B: 'toggleBlank',
}

/** The store action for a key, or null for any other key and for keys held with a modifier. */
export function presenterKeyAction(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey'>): PresenterKeyAction | null {
  if (event.ctrlKey || event.metaKey || event.altKey) return null
  return ACTIONS[event.key] ?? null
}
