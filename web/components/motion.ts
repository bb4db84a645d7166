// Motion started from script: the stylesheet's reduced-motion rule reaches
// transitions and animations but not a scroll asked for with behaviour
// "smooth", so those ask here first.

/** Whether the person has asked the system for less motion. */
export function prefersReducedMotion(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches
}

/** "smooth", or "auto" (a jump) when less motion is wanted. */
export function scrollBehavior(): ScrollBehavior {
  return prefersReducedMotion() ? 'auto' : 'smooth'
}
