// The cross-fade between two slides, run as animations on each slide frame's
// own opacity from the slide's transition hooks. Transition classes start a
// fade two frames after the change and end it on a timer that a slow frame
// delays, so the screen sat on the bare background for several frames
// between verses; an animation starts in the next frame drawn and is known to
// be over in the frame it ends, so the new slide starts coming in the frame
// after the old one has gone. The look is the same: the old slide fades out
// completely, then the new one fades in, each over 0.12 s with ease timing.
import { prefersReducedMotion } from '../components/motion'

/** Each half of a slide change, in ms. */
export const SLIDE_FADE_MS = 120
export const SLIDE_FADE_EASING = 'ease'

/** While a frame fades, `data-fade` says which way: anyone timing the display can tell a leaving frame. */
export type FadeDirection = 'out' | 'in'

const running = new WeakMap<Element, Animation>()

/**
 * Ends an animation for good. A cancelled or finished animation still belongs
 * to the document's timeline and could play again. Over long runs the
 * presenter window's memory grew with every slide while fades were only
 * cancelled, and about half that growth went once they were also taken off
 * the timeline, so the engine seems to keep them (effect and keyframes) while
 * they have one.
 */
function letGo(animation: Animation): void {
  animation.cancel()
  try {
    animation.timeline = null
  } catch {
    // An engine that cannot detach it keeps it; nothing else to do.
  }
}

function stop(el: Element): void {
  const animation = running.get(el)
  if (animation) letGo(animation)
  running.delete(el)
  delete (el as HTMLElement).dataset.fade
}

/**
 * Fades `el` out (to 0) or in (to 1) and calls `done` once it is over. A frame
 * that starts to leave before it was fully in leaves from where it was.
 * Without animations (or when less motion is wanted) the change is a cut.
 */
export function fadeSlide(el: Element, direction: FadeDirection, done: () => void): void {
  const element = el as HTMLElement
  let from = direction === 'in' ? 0 : 1
  if (running.has(element)) {
    const now = Number.parseFloat(getComputedStyle(element).opacity)
    if (Number.isFinite(now)) from = now
  }
  stop(element)
  if (typeof element.animate !== 'function' || prefersReducedMotion()) {
    done()
    return
  }
  const to = direction === 'in' ? 1 : 0
  const animation = element.animate([{ opacity: from }, { opacity: to }], {
    duration: SLIDE_FADE_MS,
    easing: SLIDE_FADE_EASING,
    // A leaving frame stays invisible until it is taken out; an entering one is invisible from its first frame.
    fill: direction === 'out' ? 'forwards' : 'backwards',
  })
  running.set(element, animation)
  element.dataset.fade = direction
  animation.finished.then(
    () => {
      if (running.get(element) !== animation) return
      running.delete(element)
      delete element.dataset.fade
      done()
      // A finished fade-out still holds its frame at opacity 0 ("forwards");
      // the frame is out of the page by now (done() removed it). A finished
      // fade-in no longer draws anything. Either way the animation is let go.
      letGo(animation)
    },
    // Cancelled: whoever cancelled it goes on from here.
    () => {},
  )
}

/** A fade that will not be finished (the frame is taken over by another change). */
export function cancelSlideFade(el: Element): void {
  if (!running.has(el)) return
  stop(el)
}
