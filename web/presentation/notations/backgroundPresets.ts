// The backgrounds the editor offers as one-click swatches. Choosing one stores
// a copy of its record in the slide; the preset's id is never stored, so a
// later change to this table does not alter existing decks.
import { DEFAULT_SLIDE_BACKGROUND, type SlideBackground } from './deckModel'

export interface BackgroundPreset {
  id: string
  label: string
  background: Readonly<SlideBackground>
}

const preset = (id: string, label: string, type: SlideBackground['type'], textTone: SlideBackground['textTone'], value: string): BackgroundPreset =>
  Object.freeze({ id, label, background: Object.freeze({ type, value, textTone }) })

export const NOTATION_BACKGROUND_PRESETS: readonly BackgroundPreset[] = Object.freeze([
  preset('deep', 'Deep', 'gradient', 'light', DEFAULT_SLIDE_BACKGROUND.value),
  preset('warm', 'Warm', 'gradient', 'light', 'linear-gradient(135deg, #5b2333 0%, #b45309 58%, #f59e0b 100%)'),
  preset('paper', 'Paper', 'solid', 'dark', '#f8fafc'),
  preset('midnight', 'Midnight', 'solid', 'light', '#020617'),
  preset(
    'aurora-motion',
    'Aurora live',
    'motion',
    'light',
    'radial-gradient(circle at 22% 28%, rgba(20, 184, 166, 0.58), transparent 34%), radial-gradient(circle at 78% 22%, rgba(245, 158, 11, 0.45), transparent 32%), linear-gradient(135deg, #08111f 0%, #111827 42%, #052e2b 100%)',
  ),
  preset(
    'soft-radiance',
    'Radiance live',
    'motion',
    'light',
    'radial-gradient(circle at 48% 42%, rgba(255, 255, 255, 0.2), transparent 18%), radial-gradient(circle at 18% 76%, rgba(59, 130, 246, 0.5), transparent 35%), linear-gradient(135deg, #140f2d 0%, #1f2937 52%, #3f1d38 100%)',
  ),
  preset(
    'ocean-motion',
    'Ocean live',
    'motion',
    'light',
    'radial-gradient(circle at 20% 20%, rgba(56, 189, 248, 0.38), transparent 30%), radial-gradient(circle at 82% 72%, rgba(45, 212, 191, 0.42), transparent 34%), linear-gradient(135deg, #06141f 0%, #0f172a 48%, #134e4a 100%)',
  ),
  preset(
    'dawn-motion',
    'Dawn live',
    'motion',
    'light',
    'radial-gradient(circle at 18% 24%, rgba(251, 191, 36, 0.52), transparent 30%), radial-gradient(circle at 78% 30%, rgba(244, 114, 182, 0.34), transparent 32%), linear-gradient(135deg, #21121d 0%, #3b1f2b 48%, #78350f 100%)',
  ),
  preset(
    'cedar-motion',
    'Cedar live',
    'motion',
    'light',
    'radial-gradient(circle at 26% 76%, rgba(34, 197, 94, 0.34), transparent 34%), radial-gradient(circle at 78% 18%, rgba(250, 204, 21, 0.28), transparent 30%), linear-gradient(135deg, #08140d 0%, #11221a 50%, #1f2937 100%)',
  ),
])

/** A fresh background record of a preset, for a slide to own. */
export function presetBackground(item: BackgroundPreset): SlideBackground {
  return { ...item.background }
}
