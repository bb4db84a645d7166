// Where a reader stands in a plan. Progress is one number per participant,
// the count of days completed, and every screen derives its view of a plan
// from it here so the list, the detail screen and the dashboard agree.
import type { PlanParticipant, PlanStatus, ReadingPlan } from '../../core/http/serverRecords'
import type { BadgeTone } from '../../components/tones'
import { BIBLE_BOOKS } from '../../bible/bibleService'

export type DayState = 'done' | 'current' | 'upcoming'

const sameId = (a: string, b: string, ignoreCase: boolean) => (ignoreCase ? a.toLowerCase() === b.toLowerCase() : a === b)

/**
 * The user's participant record. The detail screen compares ids ignoring case;
 * the list cards compare them exactly.
 */
export function findParticipant(
  plan: Pick<ReadingPlan, 'participants'>,
  userId: string | null | undefined,
  { ignoreCase = true } = {},
): PlanParticipant | null {
  if (!userId) return null
  return (plan.participants ?? []).find((p) => typeof p.userId === 'string' && sameId(p.userId, userId, ignoreCase)) ?? null
}

export function isPlanOwner(plan: Pick<ReadingPlan, 'createdBy'>, userId: string | null | undefined): boolean {
  return !!userId && typeof plan.createdBy === 'string' && sameId(plan.createdBy, userId, true)
}

/** Days completed as a whole number of at least 0, whatever the server sent. */
export function completedDays(participant: Pick<PlanParticipant, 'currentDay'> | null | undefined): number {
  const value = participant?.currentDay
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0
}

export function dayState(dayNumber: number, currentDay: number): DayState {
  if (currentDay >= dayNumber) return 'done'
  if (dayNumber === currentDay + 1) return 'current'
  return 'upcoming'
}

/** Rounded percent of the days done; 0 with no days or no participant. */
export function completionPercent(dayTotal: number, participant: Pick<PlanParticipant, 'currentDay'> | null | undefined): number {
  if (!participant || dayTotal <= 0) return 0
  return Math.min(100, Math.round((completedDays(participant) / dayTotal) * 100))
}

/** The user's percent of a plan, or null when they do not take part in it. */
export function planPercentFor(plan: ReadingPlan, userId: string | null | undefined): number | null {
  const participant = findParticipant(plan, userId)
  return participant ? completionPercent(plan.days?.length ?? 0, participant) : null
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']

/** Day, short month, year: 21 Dec 2026. */
export function formatDayMonthYear(date: Date): string {
  return `${date.getDate()} ${MONTHS[date.getMonth()]} ${date.getFullYear()}`
}

/** Today plus one day per day still to read, or null when nothing remains. */
export function estimatedFinish(today: Date, dayTotal: number, currentDay: number): Date | null {
  const remaining = dayTotal - currentDay
  if (remaining <= 0) return null
  const finish = new Date(today.getFullYear(), today.getMonth(), today.getDate())
  finish.setDate(finish.getDate() + remaining)
  return finish
}

const STATUS_TONES: Record<PlanStatus, BadgeTone> = {
  Active: 'success',
  Draft: 'neutral',
  Archived: 'warning',
  Completed: 'brand',
}

export function statusTone(status: unknown): BadgeTone {
  return typeof status === 'string' && Object.hasOwn(STATUS_TONES, status) ? STATUS_TONES[status as PlanStatus] : 'neutral'
}

export { plural } from '../../components/plural'

const BOOKS_BY_CODE = new Map(BIBLE_BOOKS.map((book) => [book.shortName, book]))

/** A passage reference such as JHN.3.1 as a reader says it: John 3. */
export function passageLabel(ref: string): string {
  const parts = ref.split('.')
  const book = BOOKS_BY_CODE.get(parts[0])
  if (!book) return ref
  return parts.length >= 2 ? `${book.longName} ${parts[1]}` : book.longName
}

/** Book code and chapter of a passage reference, or null when it names no known book and chapter. */
export function passageChapter(ref: string): { book: string; chapter: number } | null {
  const [code, chapterText] = ref.split('.')
  const book = BOOKS_BY_CODE.get(code)
  const chapter = Number(chapterText)
  if (!book || !Number.isInteger(chapter) || chapter < 1 || chapter > book.chapters) return null
  return { book: code, chapter }
}
