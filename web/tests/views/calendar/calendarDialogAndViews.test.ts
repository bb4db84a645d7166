import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import OCalendarAgendaView from '@/views/calendar/OCalendarAgendaView.vue'
import OCalendarEventModal from '@/views/calendar/OCalendarEventModal.vue'
import OCalendarMonthView from '@/views/calendar/OCalendarMonthView.vue'
import type { CalendarEvent, NewCalendarEvent } from '@/views/calendar/calendarModel'

const local = (month: number, day: number, h: number, m = 0) => new Date(2026, month, day, h, m)
const event = (id: string, start: Date, extra: Partial<CalendarEvent> = {}): CalendarEvent => ({
  id,
  title: id,
  category: 'service',
  start: start.toISOString(),
  end: new Date(start.getTime() + 3600_000).toISOString(),
  allDay: false,
  ...extra,
})

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.useRealTimers()
})

describe('event dialog', () => {
  const field = (label: string) => {
    const labelEl = Array.from(document.querySelectorAll('label')).find((l) => l.textContent?.trim().replace(/\*$/, '').trim() === label)
    return document.getElementById(labelEl!.htmlFor) as HTMLInputElement
  }
  const type = async (label: string, value: string) => {
    const input = field(label)
    input.value = value
    input.dispatchEvent(new Event(input.tagName === 'SELECT' ? 'change' : 'input'))
    await wrapper!.vm.$nextTick()
  }
  const button = (name: string) => Array.from(document.querySelectorAll('button')).find((b) => b.textContent?.trim() === name)!

  function open(props: Record<string, unknown>) {
    wrapper = mount(OCalendarEventModal, { props: { open: true, ...props }, attachTo: document.body })
    return wrapper
  }

  it('creates an event from local times, mends an end before the start and leaves blank texts out', async () => {
    const w = open({ initialStart: local(11, 20, 9), initialEnd: local(11, 20, 10) })
    expect(document.querySelector('h2')?.textContent).toBe('New event')
    expect([field('Start').value, field('End').value, field('Title').value]).toEqual(['2026-12-20T09:00', '2026-12-20T10:00', ''])
    expect(button('Create event').disabled).toBe(true)

    await type('Title', '  Carol service ')
    await type('Speaker / Pastor', ' Pastor Ann ')
    await type('Category', 'prayer')
    // The speaker field is gone for prayer, but what was typed in it is still sent.
    expect(document.body.textContent).not.toContain('Speaker / Pastor')
    await type('End', '2026-12-20T08:00')
    await type('Location', '   ')
    button('Create event').click()
    expect(w.emitted<[NewCalendarEvent]>('save')![0][0]).toEqual({
      title: 'Carol service',
      category: 'prayer',
      start: local(11, 20, 9).toISOString(),
      end: local(11, 20, 10).toISOString(),
      allDay: false,
      speaker: 'Pastor Ann',
    })
  })

  it('saves an all-day event as calendar dates and edits or deletes an existing one', async () => {
    const existing = event('Vigil', local(11, 24, 22), { location: 'Chapel', description: 'Candles' })
    const w = open({ event: existing })
    expect(document.querySelector('h2')?.textContent).toBe('Edit event')
    expect([field('Title').value, field('Location').value, field('Notes').value]).toEqual(['Vigil', 'Chapel', 'Candles'])
    expect(field('Start').value).toBe('2026-12-24T22:00')

    document.querySelector<HTMLInputElement>('input[type="checkbox"]')!.click()
    await w.vm.$nextTick()
    expect(field('Start').disabled).toBe(true)
    button('Save changes').click()
    expect(w.emitted<[NewCalendarEvent]>('save')![0][0]).toMatchObject({ allDay: true, start: '2026-12-24', end: '2026-12-25' })

    button('Delete event').click()
    expect(w.emitted('delete')).toEqual([['Vigil']])
  })
})

describe('month view', () => {
  it('shows whole weeks, three events a day in start order and a "more" line for the rest', async () => {
    const day = (h: number, id: string) => event(id, local(1, 12, h))
    const events = [day(18, 'e'), day(9, 'b'), { ...day(0, 'Fair'), allDay: true, start: '2026-02-12', end: '2026-02-13' }, day(7, 'a'), day(12, 'c')]
    wrapper = mount(OCalendarMonthView, { props: { month: local(1, 1, 0), events } })
    expect(wrapper.findAll('.cal-month__cell')).toHaveLength(28)
    const cell = wrapper.get('[data-day="Thu Feb 12 2026"]')
    expect(cell.findAll('.cal-month__chip').map((c) => c.text())).toEqual(['Fair', '7:00AM a', '9:00AM b'])
    await cell.get('.cal-month__more').trigger('click')
    expect(cell.get('.cal-month__more').text()).toBe('+2 more')
    expect((wrapper.emitted<[Date]>('day-click')![0][0]).toDateString()).toBe('Thu Feb 12 2026')
    await cell.findAll('.cal-month__chip')[1].trigger('click')
    expect(wrapper.emitted<[CalendarEvent]>('event-click')![0][0].id).toBe('a')
    expect(wrapper.emitted('day-click')).toHaveLength(1)
  })
})

describe('agenda view', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(local(11, 14, 8))
  })

  it('lists the coming 28 days that have events under Today, Tomorrow or the date', () => {
    const events = [
      event('Later', local(11, 16, 9), { speaker: 'Guest', location: 'Hall' }),
      event('Morning', local(11, 14, 9)),
      event('Fair', local(11, 15, 0), { allDay: true, start: '2026-12-15', end: '2026-12-16' }),
      event('Last day', new Date(2027, 0, 10, 23)),
      event('Too far', new Date(2027, 0, 11, 0)),
      event('Past', local(11, 13, 9)),
    ]
    wrapper = mount(OCalendarAgendaView, { props: { from: local(11, 14, 8), events } })
    expect(wrapper.findAll('.cal-agenda__heading').map((h) => h.text())).toEqual(['Today', 'Tomorrow', 'Wednesday, December 16', 'Sunday, January 10'])
    expect(wrapper.findAll('.cal-agenda__time').map((t) => t.text())).toEqual(['9:00 AM – 10:00 AM', 'All day', '9:00 AM – 10:00 AM', '11:00 PM – 12:00 AM'])
    expect(wrapper.text()).toContain('Guest')
    expect(wrapper.text()).not.toContain('Too far')

    wrapper.unmount()
    wrapper = mount(OCalendarAgendaView, { props: { from: local(11, 14, 8), events: [] } })
    expect(wrapper.text()).toBe('No events in the next 28 days')
  })
})
