// How the administration screen writes an account's dates: a long form with
// the time for the detail panel, and a short form for lists that says how
// many days ago, up to a week. A missing or unreadable date reads "—".
export const NO_DATE = '—'
const DAY_MS = 86_400_000

const longFormat = new Intl.DateTimeFormat('en-GB', {
  day: '2-digit',
  month: 'short',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
})
const dayFormat = new Intl.DateTimeFormat('en-GB', { day: '2-digit', month: 'short', year: 'numeric' })

function parse(value: string | null | undefined): Date | null {
  if (!value) return null
  const date = new Date(value)
  return Number.isNaN(date.getTime()) ? null : date
}

/** "05 Mar 2025, 14:30". */
export function longDate(value: string | null | undefined): string {
  const date = parse(value)
  return date ? longFormat.format(date) : NO_DATE
}

/** "Today", "Yesterday", "3d ago", then "05 Mar 2025". */
export function shortDate(value: string | null | undefined, now = Date.now()): string {
  const date = parse(value)
  if (!date) return NO_DATE
  // A date a little ahead of this machine's clock still reads "Today".
  const days = Math.max(0, Math.floor((now - date.getTime()) / DAY_MS))
  if (days === 0) return 'Today'
  if (days === 1) return 'Yesterday'
  if (days < 7) return `${days}d ago`
  return dayFormat.format(date)
}
