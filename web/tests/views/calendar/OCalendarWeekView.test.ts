import { afterEach, describe, expect, it } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import OCalendarWeekView from '@/views/calendar/OCalendarWeekView.vue'
import { addDays, type CalendarEvent } from '@/views/calendar/calendarModel'
import { drag, layOut, xOf, yOf } from './gridPointer'

const SUNDAY = new Date(2026, 11, 13)
const WEEK = Array.from({ length: 7 }, (_, i) => addDays(SUNDAY, i))
const local = (day: number, h: number, m = 0) => new Date(2026, 11, day, h, m).toISOString()

const service: CalendarEvent = {
  id: 'svc',
  title: 'Morning service',
  category: 'service',
  start: local(14, 9),
  end: local(14, 10),
  allDay: false,
  speaker: 'Pastor Ann',
  location: 'Main hall',
}

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

function grid(events: CalendarEvent[] = [service], days = WEEK) {
  wrapper = mount(OCalendarWeekView, { props: { days, events }, attachTo: document.body })
  return wrapper
}

const block = (w: VueWrapper, id = 'svc') => w.get(`[data-event-id="${id}"]`).element

describe('week grid', () => {
  it('draws events with their time, speaker and place, side by side when they overlap', () => {
    const w = grid([service, { ...service, id: 'prayer', title: 'Prayer', category: 'prayer', start: local(14, 9, 30), speaker: undefined }])
    const blocks = w.findAll('.cal-week__event')
    expect(blocks.map((b) => b.text())).toEqual(['Morning service9am · Pastor AnnMain hall', 'Prayer9:30amMain hall'])
    expect(blocks.map((b) => (b.element as HTMLElement).style.width)).toEqual(['calc(50% - 4px)', 'calc(50% - 4px)'])
    // Prayer is green, which needs dark text to be read.
    expect((blocks[1].element as HTMLElement).style.color).toMatch(/11, 18, 32|#0b1220/)
  })

  it('moves an event to another day, keeping its length and stopping at the end of the day', async () => {
    const w = grid()
    const grabY = yOf(9 * 60) + 10
    await drag(w, block(w), [xOf(1), grabY], [[xOf(2), yOf(12 * 60) + 10], [xOf(3), yOf(23 * 60 + 50) + 10]])
    expect(w.emitted('event-update')).toEqual([['svc', { start: local(16, 23), end: local(17, 0) }]])
    expect(w.emitted('event-click')).toBeUndefined()
    expect(w.emitted('slot-click')).toBeUndefined()
  })

  it('leaves the ghost where it was while the pointer is outside the day columns', async () => {
    const w = grid()
    await drag(w, block(w), [xOf(1), yOf(9 * 60)], [[xOf(4), yOf(14 * 60 + 20)], [5, yOf(18 * 60)], [2000, yOf(3 * 60)]])
    expect(w.emitted('event-update')).toEqual([['svc', { start: local(17, 14, 15), end: local(17, 15, 15) }]])
  })

  it.each([
    ['above its start, keeping a quarter hour', yOf(8 * 60), local(14, 9, 15)],
    ['to the rounded pointer', yOf(11 * 60 + 37), local(14, 11, 30)],
    ['past the bottom, to the next midnight', yOf(26 * 60), local(15, 0)],
  ])('resizes an event %s', async (_, y, end) => {
    const w = grid()
    const handleY = yOf(10 * 60) - 3
    await drag(w, block(w), [xOf(1), handleY], [[xOf(5), y]])
    expect(w.emitted('event-update')).toEqual([['svc', { end }]])
  })

  it('opens an event on a click without movement, and starts one on empty time at the nearest quarter hour', async () => {
    const w = grid()
    await drag(w, block(w), [xOf(1), yOf(9 * 60 + 20)], [])
    expect(w.emitted('event-click')).toEqual([[service]])
    expect(w.emitted('event-update')).toBeUndefined()

    layOut(w)
    const column = w.findAll('.cal-week__column')[4]
    for (const minute of [10 * 60 + 7, 10 * 60 + 8, 23 * 60 + 59]) {
      column.element.dispatchEvent(new MouseEvent('click', { clientX: xOf(4), clientY: yOf(minute), bubbles: true }))
    }
    const [day] = w.emitted<[Date, number, number]>('slot-click')![0]
    expect(day.toDateString()).toBe('Thu Dec 17 2026')
    expect(w.emitted<[Date, number, number]>('slot-click')!.map(([, h, m]) => [h, m])).toEqual([[10, 0], [10, 15], [23, 45]])
  })

  it.each([
    ['ArrowDown', { start: local(14, 9, 15), end: local(14, 10, 15) }],
    ['ArrowUp', { start: local(14, 8, 45), end: local(14, 9, 45) }],
    ['ArrowRight', { start: local(15, 9), end: local(15, 10) }],
    ['ArrowLeft', { start: local(13, 9), end: local(13, 10) }],
  ])('moves a focused event with Alt+%s', async (key, changes) => {
    const w = grid()
    await w.get('[data-event-id="svc"]').trigger('keydown', { key, altKey: true })
    expect(w.emitted('event-update')).toEqual([['svc', changes]])
  })

  it('keeps a keyboard move inside the shown days and the day', async () => {
    const late = { ...service, start: local(13, 23), end: local(14, 0) }
    const w = grid([late])
    for (const key of ['ArrowDown', 'ArrowLeft']) await w.get('[data-event-id="svc"]').trigger('keydown', { key, altKey: true })
    await w.get('[data-event-id="svc"]').trigger('keydown', { key: 'ArrowDown' })
    expect(w.emitted('event-update')).toBeUndefined()
  })

  it('starts an event at 08:00 from a day heading and shows an all-day row only when needed', async () => {
    const w = grid()
    expect(w.find('.cal-week__allday').exists()).toBe(false)
    await w.findAll('.cal-week__daynum')[3].trigger('click')
    const [day, hour, minute] = w.emitted<[Date, number, number]>('slot-click')![0]
    expect([day.toDateString(), hour, minute]).toEqual(['Wed Dec 16 2026', 8, 0])

    await w.setProps({ events: [service, { ...service, id: 'fair', title: 'Christmas fair', allDay: true, start: '2026-12-19', end: '2026-12-20' }] })
    const chip = w.get('.cal-week__allday-cell:nth-child(8) .cal-week__chip')
    expect(chip.text()).toBe('Christmas fair')
  })
})
