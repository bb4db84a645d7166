// The dashboard's greeting, date tile and the two status lines, worked out
// from the clock and the stores.

import { plural } from '../../components/plural'

export function greetingFor(hour: number): string {
  if (hour < 12) return 'Good morning'
  if (hour < 17) return 'Good afternoon'
  return 'Good evening'
}

export function dashboardTitle(greeting: string, displayName: string | null | undefined): string {
  const name = displayName?.trim()
  return `${greeting}, ${name || 'friend'}`
}

export interface DateTile {
  day: number
  /** Short month name in capitals, as the system's language writes it. */
  month: string
  /** The weekday's full name, or "Sunday 🙌" on a Sunday. */
  weekday: string
  isSunday: boolean
}

export function dateTileFor(date: Date, locale?: string): DateTile {
  const isSunday = date.getDay() === 0
  return {
    day: date.getDate(),
    month: date.toLocaleDateString(locale, { month: 'short' }).toUpperCase(),
    weekday: isSunday ? 'Sunday 🙌' : date.toLocaleDateString(locale, { weekday: 'long' }),
    isSunday,
  }
}


export function sundayLine(date: Date): string {
  const weekday = date.getDay()
  if (weekday === 0) return 'Blessings on your service today'
  if (weekday === 6) return 'Tomorrow is Sunday — preparing?'
  return `${plural(7 - weekday, 'day', 'days')} until Sunday`
}

export function plansLine(isLoading: boolean, activeCount: number): string {
  if (isLoading) return 'Loading your reading plans…'
  if (activeCount === 0) return 'No active reading plans yet — start one to build a daily habit'
  return `${plural(activeCount, 'active reading plan', 'active reading plans')} in progress`
}

export { plural }
