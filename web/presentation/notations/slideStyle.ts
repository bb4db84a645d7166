// How a slide's background and blocks become CSS. Background values come from
// storage, from other users' shared decks and from the other window, so they
// are data: each is handed to the element's style object one property at a
// time (a value that is not valid CSS is dropped by the browser, it cannot
// open a new declaration), and an image address is written as an escaped CSS
// string inside url(), so no stored value can end the string or the rule.
import { MOTION_BACKGROUND_CLASS } from '../../bible/biblePreferencesStore'
import { cssUrl } from '../cssValues'
import { BLOCK_FIT_PROPERTY } from '../slideFit'
import type { NotationElement, SlideBackground } from './deckModel'

/** Darkens a picture a little so white text stays readable on it. */
export const IMAGE_DIMMING_LAYER = 'linear-gradient(rgba(2, 6, 23, 0.36), rgba(2, 6, 23, 0.36))'
/** Shown under the dimming layer, and alone when the picture cannot be loaded. */
export const IMAGE_UNDERLAY_COLOUR = '#020617'

export function slideBackgroundStyle(background: SlideBackground): Record<string, string> {
  if (background.type === 'image') {
    return {
      backgroundColor: IMAGE_UNDERLAY_COLOUR,
      backgroundImage: `${IMAGE_DIMMING_LAYER}, ${cssUrl(background.value)}`,
      backgroundPosition: 'center',
      backgroundSize: 'cover',
      backgroundRepeat: 'no-repeat',
    }
  }
  return { background: background.value }
}

export function slideBackgroundClass(background: SlideBackground): string[] {
  return background.type === 'motion' ? [MOTION_BACKGROUND_CLASS] : []
}

const WEIGHTS = { bold: '700', medium: '500', regular: '400' } as const

/** A block's box and type, all relative to the stage (cqw/cqh come from the stage's size container). */
export function elementStyle(element: NotationElement): Record<string, string> {
  return {
    left: `${element.x}%`,
    top: `${element.y}%`,
    width: `${element.width}%`,
    minHeight: `${element.height}%`,
    color: element.color,
    textAlign: element.align,
    fontWeight: WEIGHTS[element.fontWeight] ?? '400',
    // Times the block's fit, which is 1 unless its text would run past the stage's bottom edge.
    fontSize: `calc(${element.fontSize / 10.8}cqh * var(${BLOCK_FIT_PROPERTY}, 1))`,
  }
}
