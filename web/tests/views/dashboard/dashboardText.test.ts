import { describe, expect, it } from 'vitest'
import { dashboardTitle, dateTileFor, greetingFor, plansLine, sundayLine } from '@/views/dashboard/dashboardText'

// 2024-06-02 was a Sunday.
const day = (date: number, hour = 9) => new Date(2024, 5, date, hour)

describe('dashboard greeting and date', () => {
  it.each([
    [0, 'Good morning'],
    [11, 'Good morning'],
    [12, 'Good afternoon'],
    [16, 'Good afternoon'],
    [17, 'Good evening'],
    [23, 'Good evening'],
  ])('%i o\'clock: %s', (hour, greeting) => {
    expect(greetingFor(hour)).toBe(greeting)
  })

  it('greets by display name, or "friend"', () => {
    expect(dashboardTitle('Good morning', 'Ruth Abara')).toBe('Good morning, Ruth Abara')
    expect(dashboardTitle('Good evening', '  ')).toBe('Good evening, friend')
    expect(dashboardTitle('Good evening', null)).toBe('Good evening, friend')
  })

  it.each([
    [day(2), 'Blessings on your service today'],
    [day(3), '6 days until Sunday'],
    [day(5), '4 days until Sunday'],
    [day(7), '2 days until Sunday'],
    [day(8), 'Tomorrow is Sunday — preparing?'],
  ])('Sunday line for %s', (date, line) => {
    expect(sundayLine(date)).toBe(line)
  })

  it('fills the date tile, in the brand colour on a Sunday', () => {
    expect(dateTileFor(day(5), 'en-US')).toEqual({ day: 5, month: 'JUN', weekday: 'Wednesday', isSunday: false })
    expect(dateTileFor(day(2), 'en-US')).toEqual({ day: 2, month: 'JUN', weekday: 'Sunday 🙌', isSunday: true })
  })

  it.each([
    [true, 3, 'Loading your reading plans…'],
    [false, 0, 'No active reading plans yet — start one to build a daily habit'],
    [false, 1, '1 active reading plan in progress'],
    [false, 4, '4 active reading plans in progress'],
  ])('plans line while loading=%s with %i active', (loading, count, line) => {
    expect(plansLine(loading, count)).toBe(line)
  })
})
