import { afterEach, describe, expect, it, vi } from 'vitest'
import { useNotesStore } from '@/core/stores/notesStore'
import type { Note } from '@/core/http/serverRecords'
import type { Reply } from '../../support/fakeTransport'
import { goOffline, manualClock, restStoreSetup } from '../../support/restStores'

afterEach(() => {
  vi.useRealTimers()
})

function note(id: string, verseRef = 'JHN.3.16'): Note {
  return { id, verseRef, content: `note ${id}`, tags: [], isShared: false, createdAt: '2024-06-01T00:00:00Z', updatedAt: '2024-06-01T00:00:00Z' }
}

/** A notes endpoint whose list the test can change; writes answer as the server would. */
function notesServer(list: Note[]) {
  let failing = false
  const transport = restStoreSetup((request): Reply => {
    if (failing) return { status: 500 }
    if (request.method === 'GET' && request.path === '/api/notes') return { status: 200, data: list }
    if (request.method === 'POST' && request.path === '/api/notes') return { status: 201, data: { ...note('new'), ...(request.body as object) } }
    if (request.method === 'PUT') return { status: 200, data: { ...note(request.path.split('/').pop()!), ...(request.body as object) } }
    if (request.method === 'DELETE') return { status: 204 }
    return { status: 404 }
  })
  return { transport, fail: (value: boolean) => (failing = value), loads: () => transport.to('/api/notes').filter((r) => r.method === 'GET').length }
}

describe('store "notes"', () => {
  it('loads again only when forced, empty, stale or older than five minutes', async () => {
    const clock = manualClock()
    const server = notesServer([note('a')])
    const notes = useNotesStore()
    await notes.fetchMyNotes()
    await notes.fetchMyNotes()
    expect(server.loads()).toBe(1)
    await notes.fetchMyNotes(true)
    expect(server.loads()).toBe(2)
    clock.advance(299_999)
    await notes.fetchMyNotes()
    expect(server.loads()).toBe(2)
    clock.advance(1)
    await notes.fetchMyNotes()
    expect(server.loads()).toBe(3)
    notes.invalidateCache()
    await notes.fetchMyNotes()
    expect(server.loads()).toBe(4)
  })

  it('loads an empty list every time', async () => {
    const server = notesServer([])
    const notes = useNotesStore()
    await notes.fetchMyNotes()
    await notes.fetchMyNotes()
    expect(server.loads()).toBe(2)
  })

  it('counts the list fresh after a creation but stale after an update or removal', async () => {
    const server = notesServer([note('a'), note('b')])
    const notes = useNotesStore()
    await notes.fetchMyNotes()
    const created = await notes.create({ verseRef: 'ROM.8.28', content: 'All things', tags: ['hope'], isShared: true })
    expect(notes.notes.map((n) => n.id)).toEqual(['new', 'a', 'b'])
    expect(notes.activeNote).toEqual(created)
    await notes.fetchMyNotes()
    expect(server.loads()).toBe(1)

    await notes.update('a', { content: 'changed', tags: [], isShared: false })
    expect(notes.notes.map((n) => n.content)).toEqual(['All things', 'changed', 'note b'])
    await notes.fetchMyNotes()
    expect(server.loads()).toBe(2)

    notes.setActiveNote('b')
    await notes.remove('b')
    expect(notes.activeNoteId).toBeNull()
    await notes.fetchMyNotes()
    expect(server.loads()).toBe(3)
  })

  it('groups notes by verse in list order', async () => {
    notesServer([note('a', 'JHN.3.16'), note('b', 'PSA.23'), note('c', 'JHN.3.16')])
    const notes = useNotesStore()
    await notes.fetchMyNotes()
    expect(Object.fromEntries(Object.entries(notes.notesByVerseRef).map(([k, v]) => [k, v.map((n) => n.id)]))).toEqual({
      'JHN.3.16': ['a', 'c'],
      'PSA.23': ['b'],
    })
  })

  it('makes no request offline and reports nothing', async () => {
    const server = notesServer([note('a')])
    const notes = useNotesStore()
    notes.error = 'earlier'
    goOffline()
    await notes.fetchMyNotes(true)
    expect(server.transport.requests).toHaveLength(0)
    expect(notes.error).toBeNull()
  })

  it('keeps the list on a failed load and passes write failures on with their messages', async () => {
    const server = notesServer([note('a')])
    const notes = useNotesStore()
    await notes.fetchMyNotes()
    server.fail(true)
    await notes.fetchMyNotes(true)
    expect(notes.notes.map((n) => n.id)).toEqual(['a'])
    expect(notes.error).toBe('Failed to load notes.')
    expect(notes.isLoading).toBe(false)
    const cases: Array<[() => Promise<unknown>, string]> = [
      [() => notes.create({ verseRef: 'JHN.1.1', content: 'x', tags: [], isShared: false }), 'Failed to create note.'],
      [() => notes.update('a', { content: 'x', tags: [], isShared: false }), 'Failed to update note.'],
      [() => notes.remove('a'), 'Failed to delete note.'],
    ]
    for (const [write, message] of cases) {
      await expect(write()).rejects.toBeTruthy()
      expect(notes.error).toBe(message)
      expect(notes.isSaving).toBe(false)
    }
    expect(notes.notes.map((n) => n.id)).toEqual(['a'])
  })

  it('drops an answer that arrives after the store was reset by a sign-out', async () => {
    let answer!: () => void
    const held = new Promise<void>((resolve) => (answer = resolve))
    restStoreSetup(async () => {
      await held
      return { status: 200, data: [note('previous-user')] }
    })
    const notes = useNotesStore()
    const load = notes.fetchMyNotes()
    notes.reset()
    answer()
    await load
    expect(notes.notes).toEqual([])
    expect(notes.isLoading).toBe(false)
  })
})
