// Keeps the pictures of the slides next to the one on screen decoded ahead of
// time, so a step onto a picture slide paints in the next frame instead of
// decoding megabytes on the way there; pictures that leave the neighbourhood
// are let go, so a long deck holds only a few.
import { onBeforeUnmount, watch } from 'vue'
import { normalizeBackground } from './notations/deckModel'
import type { PresenterSlide } from './displayChannel'

/** How many slides before and after the current one are kept ready. */
export const WARM_BEHIND = 1
export const WARM_AHEAD = 2

/** The picture addresses of the slides around `index`, nearest first, each once. */
export function neighbourPictures(slides: readonly PresenterSlide[], index: number): string[] {
  const out: string[] = []
  const order = [0]
  for (let step = 1; step <= Math.max(WARM_BEHIND, WARM_AHEAD); step++) {
    if (step <= WARM_AHEAD) order.push(step)
    if (step <= WARM_BEHIND) order.push(-step)
  }
  for (const offset of order) {
    const slide = slides[index + offset]
    if (slide?.source !== 'notation') continue
    const background = normalizeBackground(slide.background)
    if (background.type === 'image' && !out.includes(background.value)) out.push(background.value)
  }
  return out
}

export function useWarmPictures(addresses: () => readonly string[]): void {
  const held = new Map<string, HTMLImageElement>()

  function release(address: string): void {
    held.get(address)?.removeAttribute('src')
    held.delete(address)
  }

  watch(
    addresses,
    (wanted) => {
      for (const address of [...held.keys()]) if (!wanted.includes(address)) release(address)
      if (typeof Image === 'undefined') return
      for (const address of wanted) {
        if (held.has(address)) continue
        const image = new Image()
        image.decoding = 'async'
        image.src = address
        // A picture that cannot be decoded is drawn as the stage's underlay colour anyway.
        if (typeof image.decode === 'function') void image.decode().catch(() => {})
        held.set(address, image)
      }
    },
    { immediate: true },
  )

  onBeforeUnmount(() => {
    for (const address of [...held.keys()]) release(address)
  })
}
