// Store "calendar": the church's events, kept only on this device under one
// key for everyone who uses it, and which view and date the calendar shows.
// A change is kept only once storage has taken it: when the write is refused
// (storage full or switched off) the list stays as stored and the caller gets
// an error to show, so the screen never shows an event that a restart loses.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { storageGetJson, storageSetJson } from '../../core/storage'
import {
  addDays,
  addMonths,
  CALENDAR_STORAGE_KEY,
  repairEventList,
  startsOn,
  weekStartOf,
  type CalendarEvent,
  type CalendarViewMode,
  type NewCalendarEvent,
} from './calendarModel'

export const NOT_STORED_REASON =
  "This device's storage refused the change; it may be full or switched off. What was stored before is unchanged."

/** A write that storage refused; the store's list is as it was before. */
export class CalendarNotStoredError extends Error {
  constructor() {
    super(NOT_STORED_REASON)
    this.name = 'CalendarNotStoredError'
  }
}

// randomUUID exists only in secure contexts; a page served from a LAN address is not one.
function newId(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  const bytes = crypto.getRandomValues(new Uint8Array(16))
  bytes[6] = (bytes[6] & 0x0f) | 0x40
  bytes[8] = (bytes[8] & 0x3f) | 0x80
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`
}

export const useCalendarStore = defineStore('calendar', () => {
  const events = ref<CalendarEvent[]>(storageGetJson(CALENDAR_STORAGE_KEY, [], (value) => repairEventList(value, newId)))
  const view = ref<CalendarViewMode>('week')
  const currentDate = ref(new Date())
  /** The last refused write, until the next one succeeds. */
  const error = ref<string | null>(null)

  const weekStart = computed(() => weekStartOf(currentDate.value))
  const weekEnd = computed(() => addDays(weekStart.value, 6))
  const weekDays = computed(() => Array.from({ length: 7 }, (_, i) => addDays(weekStart.value, i)))
  const monthStart = computed(() => new Date(currentDate.value.getFullYear(), currentDate.value.getMonth(), 1))
  const monthEnd = computed(() => new Date(currentDate.value.getFullYear(), currentDate.value.getMonth() + 1, 0))

  function eventsForDay(day: Date): CalendarEvent[] {
    return events.value.filter((event) => startsOn(event, day))
  }

  /** Writes `next` and only then shows it. */
  function commit(next: CalendarEvent[]): void {
    if (!storageSetJson(CALENDAR_STORAGE_KEY, next)) {
      error.value = NOT_STORED_REASON
      throw new CalendarNotStoredError()
    }
    error.value = null
    events.value = next
  }

  function addEvent(input: NewCalendarEvent): CalendarEvent {
    const event: CalendarEvent = { ...input, id: newId() }
    commit([...events.value, event])
    return event
  }

  function updateEvent(id: string, changes: Partial<NewCalendarEvent>): void {
    const index = events.value.findIndex((event) => event.id === id)
    if (index < 0) return
    const next = events.value.slice()
    const merged: CalendarEvent = { ...next[index], ...changes, id }
    // A blank optional text is left out rather than kept as an empty member.
    for (const member of ['location', 'speaker', 'description'] as const) {
      if (member in changes && !merged[member]) delete merged[member]
    }
    next[index] = merged
    commit(next)
  }

  function deleteEvent(id: string): void {
    if (!events.value.some((event) => event.id === id)) return
    commit(events.value.filter((event) => event.id !== id))
  }

  function navigate(direction: 'next' | 'prev'): void {
    const step = direction === 'next' ? 1 : -1
    if (view.value === 'month') currentDate.value = addMonths(currentDate.value, step)
    else if (view.value === 'day') currentDate.value = addDays(currentDate.value, step)
    else currentDate.value = addDays(currentDate.value, 7 * step)
  }

  function goToToday(): void {
    currentDate.value = new Date()
  }

  function goToDate(date: Date): void {
    currentDate.value = new Date(date)
  }

  function setView(next: CalendarViewMode): void {
    view.value = next
  }

  return {
    events,
    view,
    currentDate,
    error,
    weekStart,
    weekEnd,
    weekDays,
    monthStart,
    monthEnd,
    eventsForDay,
    addEvent,
    updateEvent,
    deleteEvent,
    navigate,
    goToToday,
    goToDate,
    setView,
  }
})
