// Weeks that contain a daylight-saving change, in a time zone that has them.
// Dates are plain numbers until read, so setting the zone here, before any
// test reads one, is enough; the first test proves the zone took effect.
process.env.TZ = 'Europe/Berlin'

import { afterAll, afterEach, beforeEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import OCalendarWeekView from '@/views/calendar/OCalendarWeekView.vue'
import { layoutDay, type CalendarEvent } from '@/views/calendar/calendarModel'
import { useCalendarStore } from '@/views/calendar/calendarStore'
import { useMemoryStorage } from '../../support/memoryStorage'
import { drag, xOf, yOf } from './gridPointer'

const BERLIN = 'Europe/Berlin'

let wrapper: VueWrapper | null = null
beforeEach(() => {
  process.env.TZ = BERLIN
  useMemoryStorage()
  setActivePinia(createPinia())
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})
afterAll(() => {
  delete process.env.TZ
})

describe('a week with a daylight-saving change in Berlin', () => {
  it('runs in Berlin time (summer time starts on 29 March 2026)', () => {
    expect(new Date(2026, 2, 28, 12).getTimezoneOffset()).toBe(-60)
    expect(new Date(2026, 2, 29, 12).getTimezoneOffset()).toBe(-120)
  })

  it('shows seven whole days from midnight and steps a week by the calendar, not by 168 hours', () => {
    const calendar = useCalendarStore()
    calendar.goToDate(new Date(2026, 9, 25, 0, 0)) // clocks go back at 03:00 that night
    expect(calendar.weekDays.map((d) => `${d.getDate()} ${d.getHours()}:${d.getMinutes()}`)).toEqual(
      ['25 0:0', '26 0:0', '27 0:0', '28 0:0', '29 0:0', '30 0:0', '31 0:0'],
    )
    calendar.navigate('next')
    expect(calendar.currentDate.toString()).toMatch(/^Sun Nov 01 2026 00:00/)
    calendar.setView('day')
    calendar.goToDate(new Date(2026, 2, 28, 12))
    calendar.navigate('next')
    expect(calendar.currentDate.toString()).toMatch(/^Sun Mar 29 2026 12:00/)
  })

  it('lays out an event on the short day at its wall-clock time', () => {
    const onTheDay = (h: number, m = 0) => new Date(2026, 2, 29, h, m).toISOString()
    const event: CalendarEvent = { id: 'e', title: 'Easter vigil', category: 'service', start: onTheDay(1), end: onTheDay(4), allDay: false }
    const [laid] = layoutDay([event, { ...event, id: 'x', start: onTheDay(9), end: onTheDay(10) }])
    // 01:00 to 04:00 on the clock is only two hours of real time; the grid shows the clock.
    expect([laid.startMinute, laid.duration]).toEqual([60, 180])
  })

  it('keeps the wall-clock time when an event is dragged across the change', async () => {
    const week = Array.from({ length: 7 }, (_, i) => new Date(2026, 2, 29 + i))
    const monday = (h: number) => new Date(2026, 2, 30, h).toISOString()
    const event: CalendarEvent = { id: 'svc', title: 'Service', category: 'service', start: monday(9), end: monday(10), allDay: false }
    wrapper = mount(OCalendarWeekView, { props: { days: week, events: [event] }, attachTo: document.body })
    const block = wrapper.get('[data-event-id="svc"]').element
    await drag(wrapper, block, [xOf(1), yOf(9 * 60) + 5], [[xOf(0), yOf(9 * 60) + 5]])
    // Sunday 09:00 in summer time is 07:00 UTC; counting 9 hours from midnight would give 08:00.
    expect(wrapper.emitted('event-update')).toEqual([['svc', { start: '2026-03-29T07:00:00.000Z', end: '2026-03-29T08:00:00.000Z' }]])
  })

  it('keeps an all-day event on its day wherever the device is', () => {
    const calendar = useCalendarStore()
    calendar.addEvent({ title: 'Palm Sunday', category: 'service', start: '2026-03-29', end: '2026-03-30', allDay: true })
    for (const zone of [BERLIN, 'America/Los_Angeles', 'Pacific/Auckland']) {
      process.env.TZ = zone
      expect(calendar.eventsForDay(new Date(2026, 2, 29)).map((e) => e.title), zone).toEqual(['Palm Sunday'])
      expect(calendar.eventsForDay(new Date(2026, 2, 28)), zone).toEqual([])
    }
  })
})
