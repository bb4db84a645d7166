// The activity timeline, built on the client from the user's notes, plans and
// account: events, their day groups and their relative times.
import type { User } from '../../core/session/account'
import type { Note, ReadingPlan } from '../../core/http/serverRecords'
import bookTable from '../../bible/bookTable.json'

export type ActivityType =
  | 'note_created'
  | 'note_updated'
  | 'reader_note'
  | 'plan_created'
  | 'plan_joined'
  | 'account_created'

export interface ActivityRoute {
  name: string
  params?: Record<string, string>
}

export interface ActivityEvent {
  id: string
  type: ActivityType
  timestamp: Date
  label: string
  detail: string
  route: ActivityRoute
}

/** Notes edited within this long of their creation count as one event. */
export const NOTE_EDIT_GAP_MS = 60_000
export const DETAIL_CONTENT_CHARS = 80

const BOOK_NAMES = new Map((bookTable as { shortName: string; longName: string }[]).map((b) => [b.shortName, b.longName]))

/** "JHN.3.16" reads as "John 3:16"; anything else is shown as it is. */
export function readableVerseRef(ref: string): string {
  const match = /^([1-3]?[A-Z]{2,3})\.(\d+)\.(\d+)$/i.exec(ref.trim())
  const name = match && BOOK_NAMES.get(match[1].toUpperCase())
  return name ? `${name} ${Number(match[2])}:${Number(match[3])}` : ref
}

/** The first 80 characters, and "…" when there was more. */
export function shortened(text: string, limit = DETAIL_CONTENT_CHARS): string {
  const chars = Array.from(text)
  return chars.length > limit ? `${chars.slice(0, limit).join('')}…` : text
}

function noteDetail(note: Note): string {
  const ref = readableVerseRef(note.verseRef)
  return note.content ? `${ref} — ${shortened(note.content)}` : ref
}

function timeOf(text: string | null | undefined): Date | null {
  if (!text) return null
  const date = new Date(text)
  return Number.isNaN(date.getTime()) ? null : date
}

const sameId = (a: string | null | undefined, b: string | null | undefined) =>
  !!a && !!b && a.toLowerCase() === b.toLowerCase()

/** A note written on a verse in the reader (kept on this device), with when it was last written. */
export interface ReaderNote {
  /** The verse key, "John.3.16". */
  key: string
  text: string
  time: string | undefined
}

export interface ActivitySources {
  notes: readonly Note[]
  readerNotes?: readonly ReaderNote[]
  plans: readonly ReadingPlan[]
  user: Pick<User, 'id' | 'displayName' | 'createdAt'> | null
}

/** Every event, newest first. Records with unreadable times are left out. */
export function buildActivity({ notes, readerNotes = [], plans, user }: ActivitySources): ActivityEvent[] {
  const events: ActivityEvent[] = []
  const add = (event: Omit<ActivityEvent, 'timestamp'>, when: Date | null) => {
    if (when) events.push({ ...event, timestamp: when })
  }

  for (const note of notes) {
    const created = timeOf(note.createdAt)
    const updated = timeOf(note.updatedAt)
    const detail = noteDetail(note)
    const route = { name: 'notes' }
    add({ id: `note-created-${note.id}`, type: 'note_created', label: 'Added a verse note', detail, route }, created)
    if (created && updated && updated.getTime() - created.getTime() > NOTE_EDIT_GAP_MS) {
      add({ id: `note-updated-${note.id}`, type: 'note_updated', label: 'Updated a verse note', detail, route }, updated)
    }
  }

  for (const note of readerNotes) {
    const match = /^(.+)\.(\d+)\.(\d+)$/.exec(note.key)
    const ref = match ? `${match[1]} ${match[2]}:${match[3]}` : note.key
    const detail = note.text.trim() ? `${ref} — ${shortened(note.text.trim())}` : ref
    add(
      { id: `reader-note-${note.key}`, type: 'reader_note', label: 'Wrote a note while reading', detail, route: { name: 'bible' } },
      timeOf(note.time),
    )
  }

  for (const plan of plans) {
    const route = { name: 'plan-detail', params: { id: plan.id } }
    if (sameId(plan.createdBy, user?.id)) {
      add(
        { id: `plan-created-${plan.id}`, type: 'plan_created', label: 'Created a reading plan', detail: plan.title, route },
        timeOf(plan.createdAt),
      )
      continue
    }
    const membership = plan.participants?.find((p) => sameId(p.userId, user?.id))
    if (membership) {
      add(
        { id: `plan-joined-${plan.id}`, type: 'plan_joined', label: 'Joined a reading plan', detail: plan.title, route },
        timeOf(membership.joinedAt),
      )
    }
  }

  if (user) {
    add(
      { id: 'account-created', type: 'account_created', label: 'Joined Orlavex', detail: user.displayName, route: { name: 'settings' } },
      timeOf(user.createdAt),
    )
  }

  return events.sort((a, b) => b.timestamp.getTime() - a.timestamp.getTime())
}

export type DayGroupLabel = 'Today' | 'Yesterday' | 'This week' | 'Earlier'

export interface DayGroup {
  label: DayGroupLabel
  events: ActivityEvent[]
}

function midnightDaysBefore(now: Date, days: number): number {
  const day = new Date(now.getFullYear(), now.getMonth(), now.getDate() - days)
  return day.getTime()
}

/** Groups by local calendar day; empty groups are left out. */
export function groupByDay(events: readonly ActivityEvent[], now: Date): DayGroup[] {
  const today = midnightDaysBefore(now, 0)
  const yesterday = midnightDaysBefore(now, 1)
  const weekAgo = midnightDaysBefore(now, 7)
  const groups: DayGroup[] = [
    { label: 'Today', events: [] },
    { label: 'Yesterday', events: [] },
    { label: 'This week', events: [] },
    { label: 'Earlier', events: [] },
  ]
  for (const event of events) {
    const time = event.timestamp.getTime()
    const index = time >= today ? 0 : time >= yesterday ? 1 : time >= weekAgo ? 2 : 3
    groups[index].events.push(event)
  }
  return groups.filter((group) => group.events.length > 0)
}

const MINUTE = 60_000
const HOUR = 60 * MINUTE

export function relativeTime(timestamp: Date, now: Date, locale?: string): string {
  const elapsed = now.getTime() - timestamp.getTime()
  if (elapsed < MINUTE) return 'Just now'
  if (elapsed < HOUR) return `${Math.floor(elapsed / MINUTE)}m ago`
  if (elapsed < 24 * HOUR) return `${Math.floor(elapsed / HOUR)}h ago`
  if (elapsed < 168 * HOUR) return timestamp.toLocaleDateString(locale, { weekday: 'short' })
  const monthDay = timestamp.toLocaleDateString(locale, { month: 'short', day: 'numeric' })
  return timestamp.getFullYear() === now.getFullYear() ? monthDay : `${monthDay}, ${timestamp.getFullYear()}`
}
