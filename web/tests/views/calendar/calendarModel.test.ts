import { describe, expect, it } from 'vitest'
import {
  categoryOf,
  clockTime,
  compactTime,
  contrastRatio,
  CATEGORIES,
  hourLabel,
  inkOn,
  layoutDay,
  monthGridDays,
  movedStartMinute,
  repairEventList,
  resizedEndMinute,
  shortTime,
  viewTitle,
  type CalendarEvent,
} from '@/views/calendar/calendarModel'

/** A timed event on 14 December 2026 from `from` to `to` ("09:30"), in local time. */
function at(title: string, from: string, to: string): CalendarEvent {
  const time = (hm: string) => {
    const [h, m] = hm.split(':').map(Number)
    return new Date(2026, 11, 14, h, m).toISOString()
  }
  return { id: title, title, category: 'service', start: time(from), end: time(to), allDay: false }
}

const byTitle = (events: ReturnType<typeof layoutDay>) => Object.fromEntries(events.map((e) => [e.event.title, e]))

describe('laying out one day', () => {
  it('puts back-to-back short events side by side, since each takes the room of 56.25 minutes', () => {
    const laid = byTitle(layoutDay([at('A', '09:00', '09:30'), at('B', '09:30', '10:00')]))
    expect([laid.A.column, laid.B.column]).toEqual([0, 1])
    expect([laid.A.columns, laid.B.columns]).toEqual([2, 2])
    expect([laid.A.height, laid.B.height]).toEqual([60, 60])
    expect(laid.A.top).toBe(576)
  })

  it('shares columns only within a cluster of overlapping events', () => {
    const laid = byTitle(layoutDay([at('late', '13:00', '14:00'), at('first', '09:00', '10:00'), at('inner', '09:15', '09:45')]))
    expect([laid.first.column, laid.first.columns]).toEqual([0, 2])
    expect([laid.inner.column, laid.inner.columns]).toEqual([1, 2])
    expect([laid.late.column, laid.late.columns]).toEqual([0, 1])
  })

  it('joins clusters transitively and reuses a column once it is free', () => {
    const laid = byTitle(
      layoutDay([at('long', '09:00', '11:00'), at('b', '09:30', '10:00'), at('c', '10:30', '11:30'), at('d', '11:15', '12:00')]),
    )
    expect(laid.c.column).toBe(1)
    expect(laid.d.column).toBe(0)
    expect(new Set(Object.values(laid).map((e) => e.columns))).toEqual(new Set([2]))
  })

  it('keeps list order for equal starts, leaves out all-day events and draws an overnight event to midnight', () => {
    const overnight = { ...at('night', '23:00', '23:30'), end: new Date(2026, 11, 15, 2, 0).toISOString() }
    const allDay: CalendarEvent = { ...at('fair', '00:00', '00:00'), allDay: true, start: '2026-12-14', end: '2026-12-15' }
    const laid = layoutDay([at('x', '09:00', '10:00'), allDay, at('y', '09:00', '10:00'), overnight])
    expect(laid.map((e) => e.event.title)).toEqual(['x', 'y', 'night'])
    expect(laid[2].height).toBe(64)
    expect([laid[2].showsTime, laid[2].showsLocation]).toEqual([true, true])
  })
})

describe('dragging on the grid', () => {
  it.each([
    // pointer minute, grab offset, duration, start minute
    [23 * 60 + 50, 0, 60, 23 * 60],
    [547, 10, 60, 540],
    [548, 0, 60, 555],
    [-40, 0, 30, 0],
    [2000, 0, 15, 1425],
    [700, 0, 3000, 0],
  ])('moves with the pointer at minute %d (offset %d, %d minutes long) to start at %d', (pointer, offset, duration, start) => {
    expect(movedStartMinute(pointer, offset, duration)).toBe(start)
  })

  it.each([
    // pointer minute, start minute, end minute
    [500, 540, 555],
    [548, 540, 555],
    [607, 540, 600],
    [608, 540, 615],
    [1500, 540, 1440],
  ])('resizes with the pointer at minute %d of an event starting at %d to end at %d', (pointer, start, end) => {
    expect(resizedEndMinute(pointer, start)).toBe(end)
  })
})

describe('texts', () => {
  it.each([
    [0, 0, '12am', '12:00AM', '12:00 AM'],
    [9, 0, '9am', '9:00AM', '9:00 AM'],
    [9, 30, '9:30am', '9:30AM', '9:30 AM'],
    [12, 0, '12pm', '12:00PM', '12:00 PM'],
    [23, 5, '11:05pm', '11:05PM', '11:05 PM'],
  ])('%d:%d reads %s on events, %s in month cells, %s in the agenda', (h, m, short, compact, clock) => {
    const date = new Date(2026, 11, 14, h, m)
    expect([shortTime(date), compactTime(date), clockTime(date)]).toEqual([short, compact, clock])
  })

  it('labels the grid hours on the 12-hour clock, midnight without a label', () => {
    expect([0, 1, 11, 12, 13, 23].map(hourLabel)).toEqual(['', '1 AM', '11 AM', '12 PM', '1 PM', '11 PM'])
  })

  it.each([
    ['week', new Date(2026, 11, 2), 'Nov – Dec 2026'],
    ['week', new Date(2026, 11, 30), 'Dec – Jan 2027'],
    ['week', new Date(2026, 11, 16), 'December 2026'],
    ['month', new Date(2026, 11, 31), 'December 2026'],
    ['day', new Date(2026, 11, 14, 18), 'Monday, December 14, 2026'],
    ['agenda', new Date(2026, 11, 14), 'Upcoming'],
  ] as const)('titles the %s view around %s "%s"', (view, date, title) => {
    expect(viewTitle(view, date)).toBe(title)
  })
})

describe('month grid', () => {
  it.each([
    [new Date(2026, 1, 10), 28, 'Sun Feb 01 2026', 'Sat Feb 28 2026'],
    [new Date(2026, 11, 14), 35, 'Sun Nov 29 2026', 'Sat Jan 02 2027'],
    [new Date(2026, 4, 1), 42, 'Sun Apr 26 2026', 'Sat Jun 06 2026'],
  ])('spans whole weeks around %s', (month, count, first, last) => {
    const days = monthGridDays(month)
    expect(days).toHaveLength(count)
    expect([days[0].toDateString(), days[days.length - 1].toDateString()]).toEqual([first, last])
  })
})

describe('category colours', () => {
  it('gives every category a text colour that reads at 4.5:1 on its fill', () => {
    for (const category of CATEGORIES) expect(contrastRatio(category.color, inkOn(category.color))).toBeGreaterThanOrEqual(4.5)
  })
})

describe('repairing stored events', () => {
  let counter = 0
  const newId = () => `new-${++counter}`
  const good = { id: 'e1', title: 'Sunday service', category: 'service', start: '2026-12-20T09:00:00.000Z', end: '2026-12-20T10:30:00.000Z', allDay: false }

  it.each<[string, unknown, Partial<CalendarEvent> | null]>([
    ['a good event as it is', good, good as Partial<CalendarEvent>],
    ['not an object', 'Sunday', null],
    ['no start', { ...good, start: undefined }, null],
    ['an unreadable start', { ...good, start: 'next Sunday' }, null],
    ['a missing id', { ...good, id: 7 }, { id: 'new-?' }],
    ['a blank title', { ...good, title: '   ' }, { title: 'Untitled event' }],
    ['a padded title', { ...good, title: '  Choir  ' }, { title: 'Choir' }],
    ['an unknown category', { ...good, category: 'concert' }, { category: 'task' }],
    ['an end before the start', { ...good, end: '2026-12-20T08:00:00.000Z' }, { end: '2026-12-20T10:00:00.000Z' }],
    ['a missing end', { ...good, end: null }, { end: '2026-12-20T10:00:00.000Z' }],
    ['an allDay that is not true', { ...good, allDay: 'yes' }, { allDay: false }],
    ['blank and padded texts', { ...good, location: '  ', speaker: ' Pastor Ann ', description: 3 }, { speaker: 'Pastor Ann', location: undefined, description: undefined }],
    ['an all-day event given as dates', { ...good, allDay: true, start: '2026-12-24', end: '2026-12-24' }, { start: '2026-12-24', end: '2026-12-25' }],
    ['an impossible date', { ...good, allDay: true, start: '2026-02-30', end: '2026-03-01' }, null],
  ])('%s', (_, stored, expected) => {
    const [event] = repairEventList([stored], newId)
    if (expected === null) return expect(event).toBeUndefined()
    if (expected.id === 'new-?') return expect(event.id).toMatch(/^new-\d+$/)
    const absent = Object.keys(expected).filter((member) => expected[member as keyof CalendarEvent] === undefined)
    expect(event).toMatchObject(Object.fromEntries(Object.entries(expected).filter(([member]) => !absent.includes(member))))
    for (const member of absent) expect(event).not.toHaveProperty(member)
  })

  it('reads anything but a list as empty and makes repeated ids unique', () => {
    for (const stored of [null, {}, 'x', 42]) expect(repairEventList(stored, newId)).toEqual([])
    const events = repairEventList([good, { ...good, title: 'Copy' }], newId)
    expect(events.map((e) => e.title)).toEqual(['Sunday service', 'Copy'])
    expect(events[0].id).toBe('e1')
    expect(events[1].id).not.toBe('e1')
  })

  it('draws a stored category it does not know like a task', () => {
    expect(categoryOf('concert').color).toBe('#475569')
  })
})
