// Colours by meaning. "violet" exists for badges only.
export type Tone = 'neutral' | 'brand' | 'success' | 'warning' | 'danger' | 'sun'
export type BadgeTone = Tone | 'violet'
