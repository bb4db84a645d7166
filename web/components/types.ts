// Shapes handed to the O components.
export type { Tone, BadgeTone } from './tones'

export interface OTab {
  id: string
  label: string
  /** Shown beside the label; a text when it is formatted (thousands separators). */
  count?: number | string
  disabled?: boolean
}

export interface OSelectOption {
  label: string
  value: string | number
  disabled?: boolean
}

/** A row of the plain item menu. */
export interface OContextMenuItem {
  id: string
  label: string
  disabled?: boolean
  destructive?: boolean
  separatorBefore?: boolean
}
