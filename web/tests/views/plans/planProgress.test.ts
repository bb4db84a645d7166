import { describe, expect, it } from 'vitest'
import {
  completionPercent,
  dayState,
  estimatedFinish,
  findParticipant,
  formatDayMonthYear,
  passageChapter,
  passageLabel,
  statusTone,
} from '@/views/plans/planProgress'
import { inviteLinkFor, planIdFromInviteLink } from '@/views/plans/inviteLink'

describe('progress model', () => {
  it('computes the completion percentage', () => {
    const cases: [days: number, currentDay: number | null, percent: number][] = [
      [0, 0, 0], // no days
      [0, 3, 0],
      [5, null, 0], // not a participant
      [5, 0, 0],
      [5, 2, 40],
      [5, 5, 100], // all done
      [3, 1, 33], // rounds down
      [3, 2, 67], // rounds up
      [8, 1, 13], // 12.5 rounds up
      [3, 7, 100], // never beyond the whole plan
    ]
    for (const [days, currentDay, percent] of cases) {
      const participant = currentDay === null ? null : { currentDay }
      expect(completionPercent(days, participant), `${currentDay}/${days}`).toBe(percent)
    }
  })

  it('tells done, current and upcoming days apart for a reader two days in', () => {
    expect([1, 2, 3, 4, 5].map((n) => dayState(n, 2))).toEqual(['done', 'done', 'current', 'upcoming', 'upcoming'])
    expect([1, 2].map((n) => dayState(n, 0))).toEqual(['current', 'upcoming'])
  })

  it('estimates the finish one day per remaining day, and none when nothing remains', () => {
    const today = new Date(2026, 11, 18, 22, 30)
    expect(formatDayMonthYear(estimatedFinish(today, 5, 2)!)).toBe('21 Dec 2026')
    expect(formatDayMonthYear(estimatedFinish(today, 20, 0)!)).toBe('7 Jan 2027')
    expect(estimatedFinish(today, 5, 5)).toBeNull()
    expect(estimatedFinish(today, 0, 0)).toBeNull()
  })

  it('finds the participant ignoring case on the detail screen and exactly on the cards', () => {
    const plan = { participants: [{ userId: 'ABC-1', currentDay: 1, joinedAt: '' }] }
    expect(findParticipant(plan, 'abc-1')?.currentDay).toBe(1)
    expect(findParticipant(plan, 'abc-1', { ignoreCase: false })).toBeNull()
    expect(findParticipant(plan, null)).toBeNull()
  })

  it('gives each status its tone and any other a neutral one', () => {
    expect(['Active', 'Draft', 'Archived', 'Completed', 'Paused', 'toString'].map(statusTone)).toEqual([
      'success',
      'neutral',
      'warning',
      'brand',
      'neutral',
      'neutral',
    ])
  })
})

describe('passage references', () => {
  it('reads like a chapter where the book is known and stays as given otherwise', () => {
    expect(passageLabel('JHN.3.1')).toBe('John 3')
    expect(passageLabel('1SA.17.1')).toBe('1 Samuel 17')
    expect(passageLabel('PSA')).toBe('Psalms')
    expect(passageLabel('XYZ.3.1')).toBe('XYZ.3.1')
    expect(passageChapter('GEN.50.1')).toEqual({ book: 'GEN', chapter: 50 })
    for (const bad of ['GEN.51.1', 'GEN.0.1', 'GEN', 'XYZ.1.1', 'GEN.x.1']) expect(passageChapter(bad), bad).toBeNull()
  })
})

describe('invite links', () => {
  it('round-trips a plan id through the browser and the app-scheme forms', () => {
    const id = '3f1c2a9e-7b4d-4c1e-9a0b-5d6e7f8a9b0c'
    for (const origin of ['http://127.0.0.1:5080', 'https://church.example.org', 'orlavex://localhost']) {
      expect(planIdFromInviteLink(inviteLinkFor(origin, id))).toBe(id)
    }
  })

  it('refuses addresses that are not invite links', () => {
    for (const link of ['', 'not a url', 'http://x/#/plans/', 'http://x/#/bible', 'http://x/other/#/plans/a', 'http://x/#/plans/a/b']) {
      expect(planIdFromInviteLink(link), link).toBeNull()
    }
  })
})
