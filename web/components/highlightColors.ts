// Verse highlight colours: the 30 % shade sits behind highlighted text, the
// 55 % shade fills the swatches of the verse menu.
export interface HighlightColor {
  id: 'yellow' | 'green' | 'blue' | 'pink' | 'purple'
  label: string
  text: string
  swatch: string
}

export const HIGHLIGHT_COLORS: readonly HighlightColor[] = [
  { id: 'yellow', label: 'Yellow', text: 'rgba(250, 204, 21, 0.30)', swatch: 'rgba(250, 204, 21, 0.55)' },
  { id: 'green', label: 'Green', text: 'rgba(74, 222, 128, 0.30)', swatch: 'rgba(74, 222, 128, 0.55)' },
  { id: 'blue', label: 'Blue', text: 'rgba(96, 165, 250, 0.30)', swatch: 'rgba(96, 165, 250, 0.55)' },
  { id: 'pink', label: 'Pink', text: 'rgba(244, 114, 182, 0.30)', swatch: 'rgba(244, 114, 182, 0.55)' },
  { id: 'purple', label: 'Purple', text: 'rgba(167, 139, 250, 0.30)', swatch: 'rgba(167, 139, 250, 0.55)' },
]

/** An unknown colour id draws nothing. */
export function highlightColor(id: string | null | undefined): HighlightColor | undefined {
  return HIGHLIGHT_COLORS.find((color) => color.id === id)
}
