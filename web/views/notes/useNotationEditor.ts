// The notation editor behind the "Notations" screen: the deck and slide
// actions with their limits and messages, block selection and dragging, the
// verse insert with its lookup, background import, verse notes, and handing
// the deck to the presenter ("Load", or "Present" on the chosen monitor). The
// screen (NotesView.vue) only lays these out; like every composable here it
// is created by one screen and ends with it (`open`, `dispose`).
import { computed, ref, watch } from 'vue'
import { useRouter } from 'vue-router'
import type { OContextMenuItem } from '../../components/types'
import { BIBLE_BOOKS, bibleService } from '../../bible/bibleService'
import { translationApiCode, useBiblePreferencesStore } from '../../bible/biblePreferencesStore'
import type { Note } from '../../core/http/serverRecords'
import { useNotesStore } from '../../core/stores/notesStore'
import type { PresenterSlide } from '../../presentation/displayChannel'
import { presetBackground, type BackgroundPreset } from '../../presentation/notations/backgroundPresets'
import { readImageFile } from '../../presentation/imageImport'
import { MAX_DECK_SLIDES, MAX_SLIDE_ELEMENTS, type NotationElement, type SlideBackground } from '../../presentation/notations/deckModel'
import { useNotationsStore, type ElementPatch } from '../../presentation/notations/notationsStore'
import { useStageDrag } from '../../presentation/notations/useStageDrag'
import { usePresenterStore } from '../../presentation/presenterStore'
import { useDisplayMonitors } from '../../presentation/useDisplayMonitors'
import { useOToast } from '../../shell/useOToast'
import { parseVerseInput, type NoteFormResult } from './verseReference'

export type NotesPanelTab = 'editor' | 'notes'

/** `stage`: the stage element the blocks are dragged on. */
export function useNotationEditor(stage: () => HTMLElement | null) {
  const notations = useNotationsStore()
  const notes = useNotesStore()
  const presenter = usePresenterStore()
  const prefs = useBiblePreferencesStore()
  const toast = useOToast()
  const router = useRouter()
  const { monitors, selectedMonitorIndex, loading: detecting, detectMonitors } = useDisplayMonitors()

  const deck = computed(() => notations.currentDeck)
  const slide = computed(() => notations.currentSlide)
  const slideCount = computed(() => deck.value?.slides.length ?? 0)
  const position = computed(() => `${notations.currentSlideIndex + 1} / ${slideCount.value}`)

  // ---- selection -----------------------------------------------------------------

  const selectedElementId = ref<string | null>(null)
  const selectedElement = computed(() => slide.value?.elements.find((e) => e.id === selectedElementId.value) ?? null)
  const tab = ref<NotesPanelTab>('editor')

  function selectFirstElement(): void {
    selectedElementId.value = notations.currentSlide?.elements[0]?.id ?? null
  }
  watch(() => slide.value?.verseRef, selectFirstElement, { immediate: true })

  // ---- storage faults --------------------------------------------------------------

  const storageMessage = computed(() =>
    notations.storageFault === 'unavailable'
      ? 'This device does not allow the app to store data, so changes are kept only until the app closes.'
      : notations.storageFault === 'full'
        ? 'The decks no longer fit in this device’s storage. The last change is shown but not stored; the last stored copy is kept. Remove an imported image or a slide to store again.'
        : '',
  )
  // Told at once when saving starts failing; the banner stays while it does.
  watch(
    () => notations.storageFault,
    (fault, before) => {
      if (fault && !before) toast.error('Deck not saved', storageMessage.value)
    },
  )

  // ---- slide actions ---------------------------------------------------------------

  function slideLimitReached(): boolean {
    if (slideCount.value < MAX_DECK_SLIDES) return false
    toast.error('Slide limit reached', `A deck can hold at most ${MAX_DECK_SLIDES} slides.`)
    return true
  }

  function elementLimitReached(): boolean {
    if ((slide.value?.elements.length ?? 0) < MAX_SLIDE_ELEMENTS) return false
    toast.error('Element limit reached', `A slide can hold at most ${MAX_SLIDE_ELEMENTS} elements.`)
    return true
  }

  function newSlide(): void {
    if (slideLimitReached()) return
    const added = notations.addSlide()
    selectedElementId.value = null
    toast.success('Slide added', added.title)
  }

  function duplicateSlide(slideId: string): void {
    if (slideLimitReached()) return
    const copy = notations.duplicateSlide(slideId)
    if (copy) toast.success('Slide duplicated', copy.title)
  }

  function deleteSlide(slideId: string): void {
    notations.removeSlide(slideId)
    selectFirstElement()
  }

  function moveSlide(slideId: string, target: number, label: string): void {
    if (notations.moveSlide(slideId, target)) toast.success('Slide moved', label)
  }

  // ---- the slide menu ----------------------------------------------------------------

  const menu = ref<{ slideId: string; x: number; y: number } | null>(null)
  const menuSlide = computed(() => deck.value?.slides.find((s) => s.verseRef === menu.value?.slideId) ?? null)
  const menuItems = computed<OContextMenuItem[]>(() => {
    const index = menuSlide.value ? (deck.value?.slides.indexOf(menuSlide.value) ?? -1) : -1
    return [
      { id: 'duplicate', label: 'Duplicate', disabled: slideCount.value >= MAX_DECK_SLIDES },
      { id: 'top', label: 'Move to top', disabled: index <= 0 },
      { id: 'bottom', label: 'Move to bottom', disabled: index === slideCount.value - 1 },
      { id: 'delete', label: 'Delete', destructive: true, separatorBefore: true, disabled: slideCount.value <= 1 },
    ]
  })

  function openMenu(slideId: string, x: number, y: number): void {
    selectedElementId.value = null
    notations.selectSlide(slideId)
    menu.value = { slideId, x, y }
  }

  function onMenu(id: string): void {
    const target = menu.value?.slideId
    if (!target) return
    if (id === 'duplicate') duplicateSlide(target)
    else if (id === 'top') moveSlide(target, 0, 'Moved to top')
    else if (id === 'bottom') moveSlide(target, slideCount.value - 1, 'Moved to bottom')
    else if (id === 'delete') deleteSlide(target)
  }

  // ---- blocks --------------------------------------------------------------------------

  function addText(text = 'New text block'): void {
    if (elementLimitReached()) return
    const element = notations.addTextElement(text)
    if (!element) return
    selectedElementId.value = element.id
    tab.value = 'editor'
  }

  function changeElement(patch: ElementPatch): void {
    if (slide.value && selectedElement.value) notations.updateElement(slide.value.verseRef, selectedElement.value.id, patch)
  }

  function duplicateElement(): void {
    if (!slide.value || !selectedElement.value || elementLimitReached()) return
    const copy = notations.duplicateElement(slide.value.verseRef, selectedElement.value.id)
    if (copy) selectedElementId.value = copy.id
  }

  function deleteElement(): void {
    if (!slide.value || !selectedElement.value) return
    notations.removeElement(slide.value.verseRef, selectedElement.value.id)
    selectFirstElement()
  }

  function nudge(element: NotationElement, dx: number, dy: number): void {
    if (!slide.value) return
    selectedElementId.value = element.id
    notations.updateElement(slide.value.verseRef, element.id, { x: element.x + dx, y: element.y + dy })
  }

  const drag = useStageDrag({
    stage,
    slide: () => notations.currentSlide,
    select: (id) => (selectedElementId.value = id),
    move: (slideId, elementId, x, y) => notations.updateElement(slideId, elementId, { x, y }, { persist: false }),
    persist: () => notations.persistCurrentDeck(),
  })

  // ---- verse insert -------------------------------------------------------------------------

  const verseInput = ref('')
  const verseError = ref('')
  const verseBusy = ref(false)
  let lookup: AbortController | null = null

  async function insertVerse(): Promise<void> {
    verseError.value = ''
    const location = parseVerseInput(verseInput.value, BIBLE_BOOKS)
    if (!location) {
      verseError.value = 'Use John 3:16 or JHN.3.16'
      return
    }
    if ((slide.value?.elements.length ?? 0) >= MAX_SLIDE_ELEMENTS) {
      verseError.value = `This slide is full (max ${MAX_SLIDE_ELEMENTS} elements). Add a new slide first.`
      return
    }
    lookup?.abort()
    const mine = new AbortController()
    lookup = mine
    verseBusy.value = true
    const translation = translationApiCode(prefs.effectivePresenterTranslationId())
    try {
      const verse = await bibleService.getVerse(location.code, location.chapter, location.verse, translation, mine.signal)
      if (mine.signal.aborted) return
      const reference = `${location.longName} ${location.chapter}:${location.verse}`
      const element = notations.addVerseElement(reference, verse.text, translation)
      if (!element) {
        verseError.value = `Slide is full (max ${MAX_SLIDE_ELEMENTS} elements).`
        return
      }
      selectedElementId.value = element.id
      tab.value = 'editor'
      verseInput.value = ''
      toast.success('Verse inserted', reference)
    } catch (error) {
      if (mine.signal.aborted) return
      verseError.value = error instanceof Error && error.message ? error.message : 'Could not load that verse'
    } finally {
      if (lookup === mine) {
        verseBusy.value = false
        lookup = null
      }
    }
  }

  // ---- slide and background ------------------------------------------------------------------

  function setTitle(title: string): void {
    if (slide.value) notations.updateSlide(slide.value.verseRef, { title })
  }

  function setBackground(background: SlideBackground): void {
    if (slide.value) notations.updateSlide(slide.value.verseRef, { background })
  }

  function choosePreset(preset: BackgroundPreset): void {
    setBackground(presetBackground(preset))
  }

  async function importImage(file: File | null): Promise<void> {
    if (!file) return
    const target = slide.value
    const read = await readImageFile(file)
    if ('refusal' in read) return void toast.error('Background not imported', read.refusal)
    if (!target) return
    notations.updateSlide(target.verseRef, { background: { ...target.background, type: 'image', value: read.dataUrl, textTone: 'light' } })
    toast.success('Background imported', file.name)
  }

  // ---- load, present, share ----------------------------------------------------------------

  const startIndex = () => Math.max(0, notations.currentSlideIndex)
  const presenting = ref(false)

  function load(): void {
    const slides = notations.slidesForPresenter()
    if (slides.length === 0) return
    presenter.loadSlides(slides as PresenterSlide[], null, startIndex())
    toast.success('Notations loaded', `${slides.length} ${slides.length === 1 ? 'slide' : 'slides'} ready to present`)
  }

  async function present(): Promise<void> {
    const slides = notations.slidesForNotationPresentation()
    if (slides.length === 0) return
    presenting.value = true
    try {
      const { output, failure } = await presenter.present({
        slides: slides as PresenterSlide[],
        startIndex: startIndex(),
        clearOnDisplayClose: true,
        monitorIndex: selectedMonitorIndex.value,
      })
      if (output === 'window') toast.success('Display opened', monitors.value[selectedMonitorIndex.value]?.name ?? '')
      // Outside the desktop app the overlay is the output, with nothing to explain.
      else if (failure !== null) toast.warning('Display unavailable', `${failure} Showing the notations on this screen.`)
    } finally {
      presenting.value = false
    }
  }

  async function closeOverlay(): Promise<void> {
    try {
      await presenter.closeDisplayWindow()
    } catch {
      presenter.closeOverlay()
    }
    if (document.fullscreenElement) void document.exitFullscreen().catch(() => {})
  }

  function share(): void {
    if (deck.value) void router.push({ name: 'community', query: { compose: 'notationDeck', deckId: deck.value.id } })
  }

  const monitorOptions = computed(() => monitors.value.map((monitor, index) => ({ value: index, label: monitor.name })))

  // ---- verse notes --------------------------------------------------------------------------

  const noteDialogOpen = ref(false)
  const editingNote = ref<Note | null>(null)
  const deletingNote = ref<Note | null>(null)

  function openNewNote(): void {
    editingNote.value = null
    noteDialogOpen.value = true
  }

  function openEditNote(note: Note): void {
    editingNote.value = note
    noteDialogOpen.value = true
  }

  async function saveNote(result: NoteFormResult): Promise<void> {
    const note = editingNote.value
    try {
      if (note) {
        await notes.update(note.id, { content: result.content, tags: result.tags, isShared: result.isShared })
        toast.success('Note updated')
      } else {
        await notes.create(result)
        toast.success('Note saved')
      }
      noteDialogOpen.value = false
      editingNote.value = null
      tab.value = 'notes'
    } catch {
      toast.error(note ? 'Could not update note' : 'Could not save note', notes.error ?? undefined)
    }
  }

  async function confirmDelete(): Promise<void> {
    const note = deletingNote.value
    if (!note) return
    try {
      await notes.remove(note.id)
      toast.success('Note deleted')
    } catch {
      toast.error('Could not delete note', notes.error ?? undefined)
    }
    deletingNote.value = null
  }

  function addNoteToSlide(note: Note): void {
    addText(`${note.verseRef}\n${note.content}`)
  }

  // ---- opening and closing (the overlay itself follows full screen) ----------------------------

  function open(): void {
    void notes.fetchMyNotes()
    void detectMonitors()
  }

  function dispose(): void {
    drag.end()
    lookup?.abort()
    lookup = null
    // A presentation in the overlay ends with the screen; one in the presenter window outlives it.
    if (presenter.session.overlayOpen) void closeOverlay()
  }

  return {
    notations,
    notes,
    presenter,
    monitors,
    selectedMonitorIndex,
    detecting,
    monitorOptions,
    deck,
    slide,
    slideCount,
    position,
    selectedElementId,
    selectedElement,
    tab,
    storageMessage,
    menu,
    menuSlide,
    menuItems,
    verseInput,
    verseError,
    verseBusy,
    presenting,
    drag,
    noteDialogOpen,
    editingNote,
    deletingNote,
    newSlide,
    duplicateSlide,
    deleteSlide,
    openMenu,
    onMenu,
    addText,
    changeElement,
    duplicateElement,
    deleteElement,
    nudge,
    insertVerse,
    setTitle,
    setBackground,
    choosePreset,
    importImage,
    load,
    present,
    closeOverlay,
    share,
    openNewNote,
    openEditNote,
    saveNote,
    confirmDelete,
    addNoteToSlide,
    open,
    dispose,
  }
}
