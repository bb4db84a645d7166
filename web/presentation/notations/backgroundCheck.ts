// Whether the screen can draw a slide background, asked before one is stored.
// A value the browser refuses is dropped when it is set on an element, and
// the stage went on showing the background it had before while the refused
// value sat in the deck: what was stored and what was shown no longer agreed.
import { DEFAULT_SLIDE_BACKGROUND, type SlideBackground, type SlideBackgroundType } from './deckModel'

/** Addresses a slide picture can come from: an imported picture, a made one, or the web. */
const IMAGE_ADDRESS = /^(data:image\/|blob:|https?:\/\/)/i

function browserAccepts(property: string, value: string): boolean {
  // Outside a browser (no CSS object) nothing can be checked, and nothing is refused.
  if (typeof CSS === 'undefined' || typeof CSS.supports !== 'function') return true
  return CSS.supports(property, value)
}

/** Why this background cannot be drawn, as a sentence for the editor; null when it can. */
export function backgroundProblem(background: Pick<SlideBackground, 'type' | 'value'>): string | null {
  const value = background.value.trim()
  // An emptied field puts the default background back (the deck's rule for an empty value).
  if (value === '') return null
  if (background.type === 'image') {
    return IMAGE_ADDRESS.test(value) ? null : 'Enter an image address (https://…) or import an image.'
  }
  return browserAccepts('background', value) ? null : `“${value}” is not a colour or gradient this screen can draw.`
}

/** What a background type starts from when the value it had cannot be drawn as that type. */
export function startingValue(type: Exclude<SlideBackgroundType, 'image'>): string {
  return type === 'solid' ? '#111827' : DEFAULT_SLIDE_BACKGROUND.value
}
