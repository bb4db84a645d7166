import { describe, expect, it } from 'vitest'
import type { Note, ReadingPlan } from '@/core/http/serverRecords'
import { buildActivity, groupByDay, readableVerseRef, relativeTime, type ActivityEvent } from '@/views/dashboard/activity'

const USER = { id: '7A9B0C1D-2E3F-4A5B-8C6D-7E8F9A0B1C2D', displayName: 'Bob Lindqvist', createdAt: '2024-05-02T10:00:00Z' }
const me = USER.id.toLowerCase()

function note(id: string, createdAt: string, updatedAt: string, content = 'Grace upon grace.'): Note {
  return { id, verseRef: 'JHN.1.16', content, tags: [], isShared: false, createdAt, updatedAt }
}

function plan(id: string, fields: Partial<ReadingPlan>): ReadingPlan {
  return { id, title: `Plan ${id}`, description: null, status: 'Active', isPublic: true, createdBy: 'someone-else', createdAt: '2024-06-01T08:00:00Z', days: [], participants: [], ...fields }
}

const build = (notes: Note[] = [], plans: ReadingPlan[] = [], user: typeof USER | null = null) => buildActivity({ notes, plans, user })
const summary = (events: ActivityEvent[]) => events.map((e) => [e.type, e.timestamp.toISOString()])

describe('activity events', () => {
  it('counts an edit only when it came more than a minute after the note was written', () => {
    const quick = build([note('a', '2024-06-01T10:00:00Z', '2024-06-01T10:00:30Z')])
    expect(summary(quick)).toEqual([['note_created', '2024-06-01T10:00:00.000Z']])
    const later = build([note('b', '2024-06-01T10:00:00Z', '2024-06-01T10:02:00Z')])
    expect(summary(later)).toEqual([
      ['note_updated', '2024-06-01T10:02:00.000Z'],
      ['note_created', '2024-06-01T10:00:00.000Z'],
    ])
    expect(later.map((e) => [e.id, e.label, e.route.name])).toEqual([
      ['note-updated-b', 'Updated a verse note', 'notes'],
      ['note-created-b', 'Added a verse note', 'notes'],
    ])
  })

  it('shows the verse and the first 80 characters of the note, with "…" only when there was more', () => {
    const exactly80 = 'x'.repeat(80)
    const [long] = build([note('a', '2024-06-01T10:00:00Z', '2024-06-01T10:00:00Z', `${exactly80}y`)])
    expect(long.detail).toBe(`John 1:16 — ${exactly80}…`)
    const [fits] = build([note('b', '2024-06-01T10:00:00Z', '2024-06-01T10:00:00Z', exactly80)])
    expect(fits.detail).toBe(`John 1:16 — ${exactly80}`)
    const [empty] = build([note('c', '2024-06-01T10:00:00Z', '2024-06-01T10:00:00Z', '')])
    expect(empty.detail).toBe('John 1:16')
  })

  it('calls a plan the user made "Created", never "Joined", though the owner is a participant; ids compare ignoring case', () => {
    const owned = plan('own', { createdBy: me, participants: [{ userId: me, currentDay: 0, joinedAt: '2024-06-01T08:00:05Z' }] })
    const joined = plan('other', { participants: [{ userId: USER.id, currentDay: 2, joinedAt: '2024-06-03T07:00:00Z' }] })
    const stranger = plan('none', { participants: [{ userId: 'someone', currentDay: 0, joinedAt: '2024-06-03T07:00:00Z' }] })
    const events = build([], [owned, joined, stranger], USER)
    expect(events.map((e) => [e.id, e.label, e.detail, e.timestamp.toISOString()])).toEqual([
      ['plan-joined-other', 'Joined a reading plan', 'Plan other', '2024-06-03T07:00:00.000Z'],
      ['plan-created-own', 'Created a reading plan', 'Plan own', '2024-06-01T08:00:00.000Z'],
      ['account-created', 'Joined Orlavex', 'Bob Lindqvist', '2024-05-02T10:00:00.000Z'],
    ])
    expect(events[0].route).toEqual({ name: 'plan-detail', params: { id: 'other' } })
    expect(events[2].route).toEqual({ name: 'settings' })
  })

  it('leaves out records whose times cannot be read', () => {
    expect(build([note('a', 'not a date', 'also not')], [], { ...USER, createdAt: '' })).toEqual([])
  })

  it('reads book codes as book names and leaves other references alone', () => {
    expect(readableVerseRef('1CO.13.4')).toBe('1 Corinthians 13:4')
    expect(readableVerseRef('psa.23.1')).toBe('Psalms 23:1')
    expect(readableVerseRef('John 3:16')).toBe('John 3:16')
    expect(readableVerseRef('XYZ.1.1')).toBe('XYZ.1.1')
  })
})

describe('activity day groups and times', () => {
  // Wednesday 12 June 2024, 15:00 local time.
  const now = new Date(2024, 5, 12, 15, 0)
  const at = (...parts: [number, number, number?]) => new Date(2024, 5, parts[0], parts[1], parts[2] ?? 0)
  const event = (timestamp: Date, id = timestamp.toISOString()): ActivityEvent => ({ id, type: 'note_created', timestamp, label: '', detail: '', route: { name: 'notes' } })

  it('groups by local day into Today, Yesterday, This week and Earlier, leaving empty groups out', () => {
    const events = [at(12, 0, 5), at(11, 23, 59), at(11, 0, 0), at(9, 10), at(5, 0, 0), at(4, 23, 59), at(2, 12)].map((d) => event(d))
    const groups = groupByDay(events, now)
    expect(groups.map((g) => [g.label, g.events.length])).toEqual([
      ['Today', 1],
      ['Yesterday', 2],
      ['This week', 2],
      ['Earlier', 2],
    ])
    expect(groupByDay([event(at(9, 10)), event(at(2, 12))], now).map((g) => g.label)).toEqual(['This week', 'Earlier'])
  })

  it.each([
    [new Date(2024, 5, 12, 14, 59, 30), 'Just now'],
    [new Date(2024, 5, 12, 14, 55), '5m ago'],
    [new Date(2024, 5, 12, 14, 0, 1), '59m ago'],
    [new Date(2024, 5, 12, 14, 0), '1h ago'],
    [new Date(2024, 5, 11, 15, 0, 1), '23h ago'],
    [new Date(2024, 5, 9, 12, 0), 'Sun'],
    [new Date(2024, 5, 2, 12, 0), 'Jun 2'],
    [new Date(2023, 11, 4, 12, 0), 'Dec 4, 2023'],
  ])('%s reads %s', (timestamp, text) => {
    expect(relativeTime(timestamp, now, 'en-US')).toBe(text)
  })

  it('puts an event of three days ago under This week with its weekday, ten days ago under Earlier', () => {
    const threeDays = event(new Date(2024, 5, 9, 15, 0), 'three')
    const tenDays = event(new Date(2024, 5, 2, 15, 0), 'ten')
    const groups = groupByDay([threeDays, tenDays], now)
    expect(groups.map((g) => [g.label, g.events.map((e) => e.id)])).toEqual([
      ['This week', ['three']],
      ['Earlier', ['ten']],
    ])
    expect(relativeTime(threeDays.timestamp, now, 'en-US')).toBe('Sun')
  })
})
