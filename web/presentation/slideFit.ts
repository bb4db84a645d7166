// Keeps a slide's words on the screen. The chosen text size is the largest the
// words may have: a verse, a song section or a notation block that would run
// past the edge is drawn smaller, just enough to fit, with the reference still
// in view. The scale is a CSS custom property that the font sizes multiply by,
// found by measuring before the browser paints (in a transition hook, a
// post-render watcher or a resize observer), so a slide is never drawn too
// large first and corrected a frame later.

/** The custom property a slide column's text size is multiplied by. */
export const SLIDE_FIT_PROPERTY = '--o-slide-fit'
/** The same for one notation block (its whole text, reference included). */
export const BLOCK_FIT_PROPERTY = '--o-block-fit'
/** No text is drawn smaller than this part of its chosen size; past it, it is cut at the bottom edge. */
export const MIN_FIT = 0.25
/** Scales are whole hundredths, so a measurement never chases a fraction of a pixel. */
const STEP = 0.01
/** Layouts one fit may cost at most; each is one measurement of one column or block. */
const MAX_TRIES = 8

const hundredths = (scale: number) => Math.round(scale * 100) / 100

/**
 * The largest scale in [MIN_FIT, 1], in hundredths, at which `overflowAt`
 * reports no overflow. `overflowAt(s)` draws at scale s and answers the needed
 * height over the room (above 1: too tall). The height of wrapped text grows
 * about with the square of its size, plus a part that does not scale (the
 * reference, gaps): each guess comes from that rule fitted through the last
 * two measurements, which usually finds the answer in three to five. The
 * drawing is left at the returned scale (`drawAt` sets it without measuring
 * when the last measurement was at another).
 */
export function largestFit(overflowAt: (scale: number) => number, drawAt: (scale: number) => void): number {
  let ratio = overflowAt(1)
  if (!(ratio > 1)) return 1
  // `fits` is only assumed until measured: a text still too tall at the floor stays there.
  let fits = MIN_FIT
  let fitsMeasured = false
  let tooBig = 1
  let at = 1
  let before: { at: number; ratio: number } | null = null
  for (let tries = 0; tries < MAX_TRIES && tooBig - fits > STEP * 1.5; tries++) {
    let estimate = at / Math.sqrt(ratio)
    if (before && before.at !== at) {
      // ratio = a·s² + b through the last two measurements.
      const a = (ratio - before.ratio) / (at * at - before.at * before.at)
      const b = ratio - a * at * at
      if (a > 0 && b < 1) estimate = Math.sqrt((1 - b) / a)
    }
    // Aim just under: wrapped lines come whole, and a guess that fits narrows the range from below.
    const low = fitsMeasured ? fits + STEP : fits
    const high = tooBig - STEP
    const next = Math.floor(estimate * 100 - (ratio > 1 ? 0.5 : 0)) / 100
    before = { at, ratio }
    at = hundredths(Math.min(high, Math.max(low, next)))
    ratio = overflowAt(at)
    if (ratio > 1) tooBig = at
    else {
      fits = at
      fitsMeasured = true
    }
  }
  if (at !== fits) drawAt(fits)
  return fits
}

function setScale(element: HTMLElement, property: string, scale: number): void {
  element.style.setProperty(property, String(scale))
}

/**
 * Fits a slide column (label, text, reference) into `room` px of height by
 * scaling its text: the column's own height, padding included, is what must
 * fit. Returns the scale used.
 */
export function fitColumn(column: HTMLElement, room: number): number {
  if (!(room > 0)) {
    setScale(column, SLIDE_FIT_PROPERTY, 1)
    return 1
  }
  const draw = (scale: number) => setScale(column, SLIDE_FIT_PROPERTY, scale)
  return largestFit((scale) => {
    draw(scale)
    return column.offsetHeight / room
  }, draw)
}

/** What each block was last fitted for: a block whose box, type and words are unchanged is not measured again. */
const blockFittedFor = new WeakMap<HTMLElement, string>()

/**
 * Fits each block of a notation stage: a block grows downwards with its text,
 * and one that would run past the stage's bottom edge has its text scaled
 * down until it ends there. A block whose box is held tall by its own minimum
 * height (not by its text) is left as it is: smaller text would not move it.
 */
export function fitBlocks(stage: HTMLElement, blocks: Iterable<HTMLElement>): void {
  const height = stage.clientHeight
  if (!(height > 0)) return
  const stageSize = `${stage.clientWidth}x${height}`
  for (const block of blocks) {
    const { top, width, minHeight, fontSize, fontWeight } = block.style
    const inputs = `${stageSize}|${top}|${width}|${minHeight}|${fontSize}|${fontWeight}|${block.textContent}`
    if (blockFittedFor.get(block) === inputs) continue
    blockFittedFor.set(block, inputs)
    // A scaled block may fit at a larger size now (shorter text, a taller box).
    if (block.style.getPropertyValue(BLOCK_FIT_PROPERTY) !== '') block.style.removeProperty(BLOCK_FIT_PROPERTY)
    const room = height - block.offsetTop
    const full = block.offsetHeight
    if (full <= room + 0.5 || !(room > 0)) continue
    const draw = (scale: number) => setScale(block, BLOCK_FIT_PROPERTY, scale)
    draw(MIN_FIT)
    if (block.offsetHeight >= full - 0.5) {
      // Its minimum height, not its text, makes it too tall.
      block.style.removeProperty(BLOCK_FIT_PROPERTY)
      continue
    }
    const scale = largestFit((s) => {
      draw(s)
      return block.offsetHeight / room
    }, draw)
    if (scale === 1) block.style.removeProperty(BLOCK_FIT_PROPERTY)
  }
}
