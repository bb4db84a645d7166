// Store "notes": the signed-in user's verse notes on the server.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { isListFresh, NOTES_FRESH_MS } from './listFreshness'
import { notesService } from '../http/services'
import type { Note, NoteFields, NoteUpdate } from '../http/serverRecords'
import { isOffline } from '../storage'
import { createSignInEpoch } from './signInEpoch'

export const useNotesStore = defineStore('notes', () => {
  const notes = ref<Note[]>([])
  const isLoading = ref(false)
  const isSaving = ref(false)
  const error = ref<string | null>(null)
  const activeNoteId = ref<string | null>(null)
  let loadedAt = 0
  const epoch = createSignInEpoch()

  const activeNote = computed(() => notes.value.find((note) => note.id === activeNoteId.value) ?? null)

  const notesByVerseRef = computed(() => {
    const groups: Record<string, Note[]> = {}
    for (const note of notes.value) (groups[note.verseRef] ??= []).push(note)
    return groups
  })

  async function fetchMyNotes(force = false): Promise<void> {
    // Offline the list stays as it is; there is nothing to report.
    if (isOffline()) {
      error.value = null
      return
    }
    if (isListFresh({ force, length: notes.value.length, loadedAt, windowMs: NOTES_FRESH_MS })) return
    const current = epoch.start()
    isLoading.value = true
    error.value = null
    try {
      const loaded = await notesService.getMyNotes()
      if (!current()) return
      notes.value = loaded
      loadedAt = Date.now()
    } catch {
      if (current()) error.value = 'Failed to load notes.'
    } finally {
      if (current()) isLoading.value = false
    }
  }

  async function create(fields: NoteFields): Promise<Note> {
    const current = epoch.start()
    isSaving.value = true
    error.value = null
    try {
      const note = await notesService.create(fields)
      if (current()) {
        notes.value = [note, ...notes.value.filter((n) => n.id !== note.id)]
        activeNoteId.value = note.id
        loadedAt = Date.now()
      }
      return note
    } catch (failure) {
      if (current()) error.value = 'Failed to create note.'
      throw failure
    } finally {
      if (current()) isSaving.value = false
    }
  }

  async function update(id: string, fields: NoteUpdate): Promise<Note> {
    const current = epoch.start()
    isSaving.value = true
    error.value = null
    try {
      const note = await notesService.update(id, fields)
      if (current()) {
        notes.value = notes.value.map((n) => (n.id === id ? note : n))
        loadedAt = 0
      }
      return note
    } catch (failure) {
      if (current()) error.value = 'Failed to update note.'
      throw failure
    } finally {
      if (current()) isSaving.value = false
    }
  }

  async function remove(id: string): Promise<void> {
    const current = epoch.start()
    error.value = null
    try {
      await notesService.delete(id)
      if (!current()) return
      notes.value = notes.value.filter((n) => n.id !== id)
      if (activeNoteId.value === id) activeNoteId.value = null
      loadedAt = 0
    } catch (failure) {
      if (current()) error.value = 'Failed to delete note.'
      throw failure
    }
  }

  function setActiveNote(id: string | null): void {
    activeNoteId.value = id
  }

  function invalidateCache(): void {
    loadedAt = 0
  }

  function reset(): void {
    epoch.advance()
    notes.value = []
    activeNoteId.value = null
    error.value = null
    isLoading.value = false
    isSaving.value = false
    loadedAt = 0
  }

  return {
    notes,
    isLoading,
    isSaving,
    error,
    activeNoteId,
    activeNote,
    notesByVerseRef,
    fetchMyNotes,
    create,
    update,
    remove,
    setActiveNote,
    invalidateCache,
    reset,
  }
})
