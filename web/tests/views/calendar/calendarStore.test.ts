import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { CALENDAR_STORAGE_KEY, type NewCalendarEvent } from '@/views/calendar/calendarModel'
import { CalendarNotStoredError, useCalendarStore } from '@/views/calendar/calendarStore'
import { useMemoryStorage, type MemoryStorage } from '../../support/memoryStorage'

let storage: MemoryStorage

beforeEach(() => {
  storage = useMemoryStorage()
  setActivePinia(createPinia())
})

const rehearsal: NewCalendarEvent = {
  title: 'Choir rehearsal',
  category: 'rehearsal',
  start: new Date(2026, 11, 17, 19, 0).toISOString(),
  end: new Date(2026, 11, 17, 20, 30).toISOString(),
  allDay: false,
  location: 'Music room',
}

const stored = () => JSON.parse(storage.getItem(CALENDAR_STORAGE_KEY) ?? 'null')

describe('calendar store', () => {
  it('loads the stored list repaired, and a text that is not JSON as no events', () => {
    storage.setItem(CALENDAR_STORAGE_KEY, JSON.stringify([{ ...rehearsal, id: 'r1' }, { title: 'no start' }, 'junk']))
    expect(useCalendarStore().events.map((e) => e.id)).toEqual(['r1'])

    setActivePinia(createPinia())
    storage.setItem(CALENDAR_STORAGE_KEY, '[{"id":')
    expect(useCalendarStore().events).toEqual([])
    // The unreadable text stays until the first save replaces it.
    expect(storage.getItem(CALENDAR_STORAGE_KEY)).toBe('[{"id":')
  })

  it('adds, merges and deletes, writing the whole list each time', () => {
    const calendar = useCalendarStore()
    const added = calendar.addEvent(rehearsal)
    expect(added.id).toMatch(/^[0-9a-f-]{36}$/)
    expect(stored()).toEqual([added])

    calendar.updateEvent(added.id, { title: 'Choir', location: '' })
    const { location: _blanked, ...withoutLocation } = rehearsal
    expect(stored()).toEqual([{ ...withoutLocation, id: added.id, title: 'Choir' }])

    calendar.updateEvent('not-there', { title: 'x' })
    expect(stored()[0].title).toBe('Choir')

    calendar.deleteEvent(added.id)
    expect(stored()).toEqual([])
  })

  it('keeps what was stored and reports it when storage refuses a write', () => {
    const calendar = useCalendarStore()
    const kept = calendar.addEvent(rehearsal)
    const before = storage.getItem(CALENDAR_STORAGE_KEY)
    vi.spyOn(storage, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError')
    })

    expect(() => calendar.addEvent({ ...rehearsal, title: 'Prayer night' })).toThrow(CalendarNotStoredError)
    expect(() => calendar.updateEvent(kept.id, { title: 'Renamed' })).toThrow(CalendarNotStoredError)
    expect(() => calendar.deleteEvent(kept.id)).toThrow(CalendarNotStoredError)
    expect(calendar.events).toEqual([kept])
    expect(calendar.error).toMatch(/full or switched off/)
    expect(storage.getItem(CALENDAR_STORAGE_KEY)).toBe(before)

    vi.mocked(storage.setItem).mockRestore()
    calendar.updateEvent(kept.id, { title: 'Renamed' })
    expect(calendar.error).toBeNull()
    expect(stored()[0].title).toBe('Renamed')
  })

  it('steps by a day, a week or a month as the view asks, and finds a day’s events', () => {
    const calendar = useCalendarStore()
    calendar.goToDate(new Date(2027, 0, 31, 10))
    calendar.setView('month')
    calendar.navigate('next')
    expect(calendar.currentDate.toDateString()).toBe('Sun Feb 28 2027')
    calendar.setView('day')
    calendar.navigate('prev')
    expect(calendar.currentDate.toDateString()).toBe('Sat Feb 27 2027')
    for (const view of ['week', 'agenda'] as const) {
      calendar.setView(view)
      calendar.navigate('next')
    }
    expect(calendar.currentDate.toDateString()).toBe('Sat Mar 13 2027')
    expect([calendar.weekStart.toDateString(), calendar.weekEnd.toDateString()]).toEqual(['Sun Mar 07 2027', 'Sat Mar 13 2027'])
    expect([calendar.monthStart.toDateString(), calendar.monthEnd.toDateString()]).toEqual(['Mon Mar 01 2027', 'Wed Mar 31 2027'])

    calendar.addEvent(rehearsal)
    calendar.addEvent({ ...rehearsal, title: 'Carols', start: '2026-12-17', end: '2026-12-18', allDay: true })
    calendar.addEvent({ ...rehearsal, title: 'Next day', start: new Date(2026, 11, 18, 0, 0).toISOString() })
    expect(calendar.eventsForDay(new Date(2026, 11, 17, 15)).map((e) => e.title)).toEqual(['Choir rehearsal', 'Carols'])
  })
})
