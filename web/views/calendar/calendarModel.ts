// The church calendar's records and rules that need no screen: categories and
// their colours, repairing stored events, local calendar days (a day is always
// computed from local year, month and date so that a daylight-saving change
// never shifts it), the day grid's layout and the texts shown for dates.

export const CALENDAR_STORAGE_KEY = 'orlavex:calendar:events:v2'

export const CATEGORIES = [
  { id: 'service', label: 'Service', color: '#2563eb' },
  { id: 'speaker', label: 'Speaker', color: '#7c3aed' },
  { id: 'rehearsal', label: 'Rehearsal', color: '#ea580c' },
  { id: 'prayer', label: 'Prayer', color: '#16a34a' },
  { id: 'task', label: 'Task', color: '#475569' },
  { id: 'meeting', label: 'Meeting', color: '#0284c7' },
  { id: 'reading', label: 'Reading', color: '#b45309' },
  { id: 'personal', label: 'Personal', color: '#e11d48' },
] as const

export type CategoryId = (typeof CATEGORIES)[number]['id']
export type CalendarViewMode = 'day' | 'week' | 'month' | 'agenda'

/** A stored event of a category this build does not know is shown as a task. */
export const FALLBACK_CATEGORY: CategoryId = 'task'

export interface CalendarEvent {
  id: string
  title: string
  category: CategoryId
  /**
   * Timed events: ISO 8601 instants in UTC. All-day events: calendar dates
   * ("2026-12-20"), the end being the day after the last day, so that an
   * all-day event keeps its day in every time zone.
   */
  start: string
  end: string
  allDay: boolean
  location?: string
  speaker?: string
  description?: string
}

export type NewCalendarEvent = Omit<CalendarEvent, 'id'>

export function categoryOf(id: string) {
  return CATEGORIES.find((c) => c.id === id) ?? CATEGORIES.find((c) => c.id === FALLBACK_CATEGORY)!
}

export function isCategoryId(value: unknown): value is CategoryId {
  return CATEGORIES.some((c) => c.id === value)
}

// ---- colours ---------------------------------------------------------------

function luminance(hex: string): number {
  const channels = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
  const [r, g, b] = channels.map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
  return 0.2126 * r + 0.7152 * g + 0.0722 * b
}

export function contrastRatio(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
  return (hi + 0.05) / (lo + 0.05)
}

const LIGHT_INK = '#ffffff'
const DARK_INK = '#0b1220'

/** The text colour that reads best on a category's fill (orange, green and sky need dark text). */
export function inkOn(fill: string): string {
  return contrastRatio(fill, LIGHT_INK) >= contrastRatio(fill, DARK_INK) ? LIGHT_INK : DARK_INK
}

// ---- local calendar days ----------------------------------------------------

const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/

const pad = (n: number) => String(n).padStart(2, '0')

/** "2026-12-20" for the local calendar day of `date`. */
export function dayKey(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`
}

/** Local midnight of a "2026-12-20" text, or null when it is no real date. */
export function parseDayKey(text: string): Date | null {
  const match = DATE_ONLY.exec(text)
  if (!match) return null
  const [y, m, d] = [Number(match[1]), Number(match[2]), Number(match[3])]
  const date = new Date(y, m - 1, d)
  return date.getFullYear() === y && date.getMonth() === m - 1 && date.getDate() === d ? date : null
}

export function startOfDay(date: Date): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate())
}

/** The same wall-clock time `days` calendar days later (never 24-hour steps). */
export function addDays(date: Date, days: number): Date {
  const result = new Date(date)
  result.setDate(result.getDate() + days)
  return result
}

export function addMonths(date: Date, months: number): Date {
  // The first of the month first, so that 31 January + 1 month does not land in March.
  const day = date.getDate()
  const result = new Date(date.getFullYear(), date.getMonth() + months, 1, date.getHours(), date.getMinutes())
  const lastDay = new Date(result.getFullYear(), result.getMonth() + 1, 0).getDate()
  result.setDate(Math.min(day, lastDay))
  return result
}

export function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
}

/** The local time `minute` minutes after the start of `day`'s wall clock (1440 is the next midnight). */
export function atMinute(day: Date, minute: number): Date {
  return new Date(day.getFullYear(), day.getMonth(), day.getDate(), 0, minute)
}

export function minuteOfDay(date: Date): number {
  return date.getHours() * 60 + date.getMinutes()
}

/** The Sunday that begins the week around `date`. */
export function weekStartOf(date: Date): Date {
  const day = startOfDay(date)
  return addDays(day, -day.getDay())
}

/** Every day shown by a month grid: Sunday on or before the 1st to Saturday on or after the last day. */
export function monthGridDays(date: Date): Date[] {
  const first = new Date(date.getFullYear(), date.getMonth(), 1)
  const last = new Date(date.getFullYear(), date.getMonth() + 1, 0)
  const days: Date[] = []
  for (let day = weekStartOf(first); day <= last || day.getDay() !== 0; day = addDays(day, 1)) days.push(day)
  return days
}

export function eventStart(event: CalendarEvent): Date {
  return event.allDay ? (parseDayKey(event.start) ?? new Date(event.start)) : new Date(event.start)
}

export function eventEnd(event: CalendarEvent): Date {
  return event.allDay ? (parseDayKey(event.end) ?? new Date(event.end)) : new Date(event.end)
}

/** An event belongs to the local calendar day on which it starts. */
export function startsOn(event: CalendarEvent, day: Date): boolean {
  return sameDay(eventStart(event), day)
}

/** All-day events first, then by start; equal starts keep list order. */
export function sortByStart(events: CalendarEvent[]): CalendarEvent[] {
  return events
    .map((event, index) => ({ event, index, time: eventStart(event).getTime() }))
    .sort((a, b) => Number(b.event.allDay) - Number(a.event.allDay) || a.time - b.time || a.index - b.index)
    .map((entry) => entry.event)
}

// ---- repairing what storage holds --------------------------------------------

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function optionalText(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined
  const trimmed = value.trim()
  return trimmed === '' ? undefined : trimmed
}

function instant(value: unknown): Date | null {
  if (typeof value !== 'string' || value.trim() === '') return null
  const text = value.trim()
  const date = DATE_ONLY.test(text) ? parseDayKey(text) : new Date(text)
  return date && !Number.isNaN(date.getTime()) ? date : null
}

export const UNTITLED_EVENT = 'Untitled event'

/**
 * One stored event, repaired member by member; null when it has no usable
 * start, the one member nothing can stand in for. `newId` gives an id to an
 * event whose own is missing.
 */
export function repairEvent(value: unknown, newId: () => string): CalendarEvent | null {
  if (!isPlainObject(value)) return null
  const start = instant(value.start)
  if (!start) return null
  const allDay = value.allDay === true
  const storedEnd = instant(value.end)
  const event: CalendarEvent = {
    id: typeof value.id === 'string' && value.id.trim() !== '' ? value.id : newId(),
    title: optionalText(value.title) ?? UNTITLED_EVENT,
    category: isCategoryId(value.category) ? value.category : FALLBACK_CATEGORY,
    start: '',
    end: '',
    allDay,
  }
  if (allDay) {
    // The day the event was meant for is the local day of whatever was stored.
    const first = startOfDay(start)
    const end = storedEnd && startOfDay(storedEnd) > first ? startOfDay(storedEnd) : addDays(first, 1)
    event.start = dayKey(first)
    event.end = dayKey(end)
  } else {
    const end = storedEnd && storedEnd > start ? storedEnd : new Date(start.getTime() + 60 * 60_000)
    event.start = start.toISOString()
    event.end = end.toISOString()
  }
  for (const member of ['location', 'speaker', 'description'] as const) {
    const text = optionalText(value[member])
    if (text !== undefined) event[member] = text
  }
  return event
}

/** The stored list, repaired: anything that is not a list reads as empty; ids are made unique. */
export function repairEventList(value: unknown, newId: () => string): CalendarEvent[] {
  if (!Array.isArray(value)) return []
  const seen = new Set<string>()
  const events: CalendarEvent[] = []
  for (const item of value) {
    const event = repairEvent(item, newId)
    if (!event) continue
    if (seen.has(event.id)) event.id = newId()
    seen.add(event.id)
    events.push(event)
  }
  return events
}

// ---- the day grid -------------------------------------------------------------

export const HOUR_HEIGHT_PX = 64
export const PX_PER_MINUTE = HOUR_HEIGHT_PX / 60
export const SNAP_MINUTES = 15
/** Short events take the room of 56.25 minutes so that their title still fits beside others. */
export const SHORTEST_LAID_OUT_MINUTES = HOUR_HEIGHT_PX / PX_PER_MINUTE / PX_PER_MINUTE
export const SHORTEST_DRAWN_PX = 24
export const TIME_GUTTER_PX = 56
export const FIRST_VISIBLE_HOUR = 7
export const MINUTES_PER_DAY = 1440
export const RESIZE_HANDLE_PX = 8
export const EVENTS_PER_CELL = 3
export const AGENDA_DAYS = 28

export const roundToSnap = (minute: number) => Math.round(minute / SNAP_MINUTES) * SNAP_MINUTES

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high)

/** Where a moved event starts: the pointer's minute less the grab offset, snapped, kept inside the day. */
export function movedStartMinute(pointerMinute: number, grabOffset: number, duration: number): number {
  const pointer = clamp(pointerMinute, 0, MINUTES_PER_DAY - 1)
  // An event longer than a day can only start at midnight.
  return clamp(roundToSnap(pointer - grabOffset), 0, Math.max(0, MINUTES_PER_DAY - duration))
}

/** Where a resized event ends: the pointer's minute snapped, at least 15 minutes long, at most the next midnight. */
export function resizedEndMinute(pointerMinute: number, startMinute: number): number {
  return clamp(roundToSnap(pointerMinute), startMinute + SNAP_MINUTES, MINUTES_PER_DAY)
}

/** Wall-clock minutes between two local times (days counted on the calendar, not in 24-hour steps). */
export function wallClockMinutes(from: Date, to: Date): number {
  const days = Math.round((startOfDay(to).getTime() - startOfDay(from).getTime()) / 86_400_000)
  return days * MINUTES_PER_DAY + minuteOfDay(to) - minuteOfDay(from)
}

export interface LaidOutEvent {
  event: CalendarEvent
  startMinute: number
  /** The minutes it occupies: its length, or 56.25 when it is shorter. */
  duration: number
  column: number
  columns: number
  top: number
  height: number
  /** Room for the time line, and for the location line. */
  showsTime: boolean
  showsLocation: boolean
}

/** One day's timed events placed side by side where they overlap. */
export function layoutDay(events: CalendarEvent[]): LaidOutEvent[] {
  const timed = events
    .filter((e) => !e.allDay)
    .map((event, index) => ({ event, index, start: eventStart(event), end: eventEnd(event) }))
    .sort((a, b) => a.start.getTime() - b.start.getTime() || a.index - b.index)

  const placed = timed.map(({ event, start, end }) => {
    const startMinute = minuteOfDay(start)
    // An event running past midnight is drawn to the end of its first day.
    const endMinute = sameDay(start, end) ? minuteOfDay(end) : MINUTES_PER_DAY
    const effectiveEnd = Math.max(endMinute, startMinute + SHORTEST_LAID_OUT_MINUTES)
    return { event, startMinute, effectiveEnd, column: 0, cluster: 0 }
  })

  const columnEnds: number[] = []
  for (const item of placed) {
    let column = columnEnds.findIndex((end) => end <= item.startMinute)
    if (column < 0) column = columnEnds.length
    columnEnds[column] = item.effectiveEnd
    item.column = column
  }

  // Clusters: an event joins the cluster of any earlier event it starts before the end of.
  const parent = placed.map((_, i) => i)
  const find = (i: number): number => (parent[i] === i ? i : (parent[i] = find(parent[i])))
  for (let i = 0; i < placed.length; i++) {
    for (let j = i + 1; j < placed.length; j++) {
      if (placed[j].startMinute < placed[i].effectiveEnd) parent[find(j)] = find(i)
    }
  }
  const columnsOf = new Map<number, number>()
  placed.forEach((item, i) => {
    const root = find(i)
    columnsOf.set(root, Math.max(columnsOf.get(root) ?? 0, item.column + 1))
  })

  return placed.map((item, i) => {
    const duration = item.effectiveEnd - item.startMinute
    const drawn = duration * PX_PER_MINUTE
    return {
      event: item.event,
      startMinute: item.startMinute,
      duration,
      column: item.column,
      columns: columnsOf.get(find(i))!,
      top: Math.floor(item.startMinute * PX_PER_MINUTE),
      height: Math.max(Math.floor(drawn), SHORTEST_DRAWN_PX),
      showsTime: drawn >= 36,
      showsLocation: drawn >= 52,
    }
  })
}

// ---- texts ------------------------------------------------------------------

export const MONTH_NAMES = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
]
export const WEEKDAY_NAMES = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday']
export const shortMonth = (month: number) => MONTH_NAMES[month].slice(0, 3)
export const shortWeekday = (day: number) => WEEKDAY_NAMES[day].slice(0, 3)

function twelveHour(hours: number) {
  return { hour: hours % 12 === 0 ? 12 : hours % 12, suffix: hours < 12 ? 'am' : 'pm' }
}

/** Hour labels of the grid: none at midnight, then "1 AM" … "12 PM" … "11 PM". */
export function hourLabel(hour: number): string {
  if (hour === 0) return ''
  const { hour: h, suffix } = twelveHour(hour)
  return `${h} ${suffix.toUpperCase()}`
}

/** "9am", "9:30am", "12pm"; midnight is "12am". */
export function shortTime(date: Date): string {
  const { hour, suffix } = twelveHour(date.getHours())
  const minutes = date.getMinutes()
  return minutes === 0 ? `${hour}${suffix}` : `${hour}:${pad(minutes)}${suffix}`
}

/** "9:00AM", as month cells show it. */
export function compactTime(date: Date): string {
  const { hour, suffix } = twelveHour(date.getHours())
  return `${hour}:${pad(date.getMinutes())}${suffix.toUpperCase()}`
}

/** "9:00 AM", as the agenda shows it. */
export function clockTime(date: Date): string {
  const { hour, suffix } = twelveHour(date.getHours())
  return `${hour}:${pad(date.getMinutes())} ${suffix.toUpperCase()}`
}

/** "Wednesday, December 16" */
export function longDay(date: Date): string {
  return `${WEEKDAY_NAMES[date.getDay()]}, ${MONTH_NAMES[date.getMonth()]} ${date.getDate()}`
}

/** The toolbar's title for a view around `current`. */
export function viewTitle(view: CalendarViewMode, current: Date): string {
  switch (view) {
    case 'month':
      return `${MONTH_NAMES[current.getMonth()]} ${current.getFullYear()}`
    case 'day':
      return `${longDay(current)}, ${current.getFullYear()}`
    case 'agenda':
      return 'Upcoming'
    case 'week': {
      const first = weekStartOf(current)
      const last = addDays(first, 6)
      if (first.getMonth() === last.getMonth() && first.getFullYear() === last.getFullYear()) {
        return `${MONTH_NAMES[first.getMonth()]} ${first.getFullYear()}`
      }
      return `${shortMonth(first.getMonth())} – ${shortMonth(last.getMonth())} ${last.getFullYear()}`
    }
  }
}

/** "2026-12-20T09:30" for a datetime-local field. */
export function toLocalInput(date: Date): string {
  return `${dayKey(date)}T${pad(date.getHours())}:${pad(date.getMinutes())}`
}

/** A datetime-local field's text as a local time, or null when it holds none. */
export function fromLocalInput(text: string): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})/.exec(text)
  if (!match) return null
  const [y, mo, d, h, mi] = match.slice(1).map(Number)
  const date = new Date(y, mo - 1, d, h, mi)
  return Number.isNaN(date.getTime()) || date.getDate() !== d ? null : date
}
