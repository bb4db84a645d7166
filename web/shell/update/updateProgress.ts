// What the update button shows for a phase of an update run: the pure part
// of the button, so each state can be checked without rendering it.

export type UpdatePhase = 'idle' | 'checking' | 'downloading' | 'installing' | 'restarting'

/** Never 100 before the host says it is installing; none when the total is unknown. */
export function downloadPercent(received: number, total: number | null): number | null {
  if (total === null || !(total > 0)) return null
  return Math.min(99, Math.round((received / total) * 100))
}

export function buttonLabel(phase: UpdatePhase, percent: number | null): string {
  switch (phase) {
    case 'checking':
      return 'Checking'
    case 'installing':
      return 'Installing'
    case 'restarting':
      return 'Restarting'
    case 'downloading':
      return percent !== null && percent !== 0 ? `${percent}%` : 'Downloading'
    default:
      return 'Update'
  }
}

/** Also the button's accessible name, unless that would leave out the visible label (below). */
export function buttonTooltip(
  running: boolean,
  percent: number | null,
  hasUpdate: boolean,
  availableVersion: string | null,
): string {
  if (running) return percent !== null ? `Updating Orlavex ${percent}` : 'Updating Orlavex'
  if (hasUpdate && availableVersion) return `Update to v${availableVersion}`
  return 'Check for updates'
}

/** Width of the strip behind the label: the percentage, else a fixed indeterminate 28 %. */
export function stripWidth(percent: number | null): string {
  return `${percent ?? 28}%`
}

const words = (text: string) => text.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? []

/**
 * The button's accessible name: the tooltip, but a spoken name must contain
 * the words a person sees on the button, so that someone using voice control
 * can say "Update" and reach it. When the visible label's words are not all in
 * the tooltip ("Update" against "Check for updates"), the label comes first.
 */
export function buttonAccessibleName(label: string | null, tooltip: string): string {
  if (!label) return tooltip
  const named = new Set(words(tooltip))
  return words(label).every((word) => named.has(word)) ? tooltip : `${label} — ${tooltip}`
}
