// Store "notations": every sermon deck of this device, kept in local storage.
// Each change is written through at once. Local storage is small (a few MB in
// the webview) and imported pictures are large, so a write can fail: the
// store then keeps the decks as edited in memory, leaves the last stored copy
// untouched (a failed write changes nothing) and records the fault, so the
// editor can tell the user at once that the change is not stored.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { storageGet, storageSet } from '../../core/storage'
import {
  MAX_DECK_SLIDES,
  MAX_SLIDE_ELEMENTS,
  UNTITLED_DECK_TITLE,
  UNTITLED_SLIDE_TITLE,
  clamp,
  cleanText,
  copyDeck,
  copySlide,
  createDefaultDeck,
  defaultBackground,
  newNotationId,
  normalizeBackground,
  normalizeDeckList,
  normalizeSlide,
  nowIso,
  readNumber,
  slideSummary,
  textColorForTone,
  type NotationDeck,
  type NotationElement,
  type NotationSlide,
  type NotationTextElement,
  type NotationVerseElement,
  type SlideBackground,
} from './deckModel'
import { backgroundProblem } from './backgroundCheck'

export const NOTATIONS_STORAGE_KEY = 'orlavex:notations:v1'

/** Element fields a caller may change; identity and kind stay. */
export type ElementPatch = Partial<Omit<NotationTextElement, 'id' | 'kind'> & Omit<NotationVerseElement, 'id' | 'kind'>>

export interface SlidePatch {
  title?: string
  background?: Partial<SlideBackground> | SlideBackground
}

export interface UpdateElementOptions {
  /** false while dragging: the deck is saved once when the drag ends. */
  persist?: boolean
}

/** Why the last write did not reach storage; null while everything is stored. */
export type StorageFault = 'full' | 'unavailable' | null

function storageAvailable(): boolean {
  try {
    return typeof globalThis.localStorage !== 'undefined' && globalThis.localStorage !== null
  } catch {
    return false
  }
}

function loadDecks(): NotationDeck[] {
  const raw = storageGet(NOTATIONS_STORAGE_KEY)
  if (raw === null) return [createDefaultDeck()]
  try {
    return normalizeDeckList(JSON.parse(raw))
  } catch {
    return [createDefaultDeck()]
  }
}

export const useNotationsStore = defineStore('notations', () => {
  const decks = ref<NotationDeck[]>(loadDecks())
  const activeDeckId = ref<string | null>(decks.value[0]?.id ?? null)
  const activeSlideId = ref<string | null>(decks.value[0]?.slides[0]?.verseRef ?? null)
  const storageFault = ref<StorageFault>(null)
  /** Counts failed writes, so a screen can react to each one and not only to the first. */
  const failedSaves = ref(0)

  const currentDeck = computed<NotationDeck | null>(
    () => decks.value.find((deck) => deck.id === activeDeckId.value) ?? decks.value[0] ?? null,
  )
  const currentSlide = computed<NotationSlide | null>(() => {
    const deck = currentDeck.value
    if (!deck) return null
    return deck.slides.find((slide) => slide.verseRef === activeSlideId.value) ?? deck.slides[0] ?? null
  })
  const currentSlideIndex = computed(() => {
    const deck = currentDeck.value
    const slide = currentSlide.value
    return deck && slide ? deck.slides.indexOf(slide) : -1
  })

  // --- storage --------------------------------------------------------------

  function writeAll(): boolean {
    let text: string
    try {
      text = JSON.stringify(decks.value)
    } catch {
      return recordFault('full')
    }
    // One whole-list write: when it fails, storage still holds the last list that fitted.
    if (storageSet(NOTATIONS_STORAGE_KEY, text)) {
      storageFault.value = null
      return true
    }
    return recordFault(storageAvailable() ? 'full' : 'unavailable')
  }

  function recordFault(fault: Exclude<StorageFault, null>): boolean {
    storageFault.value = fault
    failedSaves.value += 1
    return false
  }

  function save(deck: NotationDeck): void {
    deck.updatedAt = nowIso()
    writeAll()
  }

  // --- finding ----------------------------------------------------------------

  function ensureDeck(): NotationDeck {
    const existing = currentDeck.value
    if (existing) return existing
    const deck = createDefaultDeck()
    decks.value = [deck]
    activeDeckId.value = deck.id
    activeSlideId.value = deck.slides[0].verseRef
    writeAll()
    return decks.value[0]
  }

  /**
   * "Slide N" for a new slide: N is one more than the slides there are, or the
   * next number no slide of the deck is called yet (after a delete the count
   * alone would name a slide the same as one still there).
   */
  function freeSlideTitle(deck: NotationDeck): string {
    const taken = new Set(deck.slides.map((slide) => slide.title))
    let n = deck.slides.length + 1
    while (taken.has(`Slide ${n}`)) n++
    return `Slide ${n}`
  }

  const slideIn = (deck: NotationDeck, slideId: string) => deck.slides.find((slide) => slide.verseRef === slideId) ?? null

  function refreshSummary(slide: NotationSlide): void {
    slide.text = slideSummary(slide)
  }

  // --- deck and slide actions -------------------------------------------------

  function createDeck(): void {
    const deck = createDefaultDeck()
    decks.value = [deck, ...decks.value]
    activeDeckId.value = deck.id
    activeSlideId.value = deck.slides[0].verseRef
    writeAll()
  }

  function updateDeckTitle(title: string): void {
    const deck = ensureDeck()
    deck.title = cleanText(title).trim() || UNTITLED_DECK_TITLE
    save(deck)
  }

  function selectSlide(slideId: string): void {
    activeSlideId.value = slideId
  }

  function addSlide(): NotationSlide {
    const deck = ensureDeck()
    if (deck.slides.length >= MAX_DECK_SLIDES) return deck.slides[deck.slides.length - 1]
    const current = currentSlide.value
    const at = current ? deck.slides.indexOf(current) + 1 : deck.slides.length
    const slide = normalizeSlide(
      { title: freeSlideTitle(deck), elements: [], background: current ? { ...current.background } : defaultBackground() },
      deck.slides.length,
    )
    deck.slides.splice(at, 0, slide)
    activeSlideId.value = slide.verseRef
    save(deck)
    return deck.slides[at]
  }

  function duplicateSlide(slideId: string): NotationSlide | null {
    const deck = ensureDeck()
    if (deck.slides.length >= MAX_DECK_SLIDES) return null
    const source = slideIn(deck, slideId)
    if (!source) return null
    const copy = copySlide(source)
    copy.verseRef = newNotationId('notation')
    copy.title = `${source.title} copy`
    for (const element of copy.elements) element.id = newNotationId('el')
    const at = deck.slides.indexOf(source) + 1
    deck.slides.splice(at, 0, copy)
    activeSlideId.value = copy.verseRef
    save(deck)
    return deck.slides[at]
  }

  function moveSlide(slideId: string, targetIndex: number): NotationSlide | null {
    const deck = ensureDeck()
    const slide = slideIn(deck, slideId)
    if (!slide) return null
    const whole = Math.trunc(readNumber(targetIndex) ?? 0)
    const target = clamp(whole, 0, deck.slides.length - 1)
    const from = deck.slides.indexOf(slide)
    if (target === from) return slide
    deck.slides.splice(from, 1)
    deck.slides.splice(target, 0, slide)
    activeSlideId.value = slide.verseRef
    save(deck)
    return deck.slides[target]
  }

  function removeSlide(slideId: string): void {
    const deck = ensureDeck()
    if (deck.slides.length <= 1) return
    const slide = slideIn(deck, slideId)
    if (!slide) return
    const at = deck.slides.indexOf(slide)
    deck.slides.splice(at, 1)
    activeSlideId.value = deck.slides[Math.max(0, at - 1)].verseRef
    save(deck)
  }

  /**
   * Changes a slide's title and background. A background the screen cannot
   * draw is refused and the whole change is left undone (false), so what is
   * stored is always what the stage shows.
   */
  function updateSlide(slideId: string, patch: SlidePatch): boolean {
    const deck = ensureDeck()
    const slide = slideIn(deck, slideId)
    if (!slide) return false
    const background = patch.background !== undefined ? normalizeBackground(patch.background) : null
    if (background && backgroundProblem(background) !== null) return false
    if (patch.title !== undefined) slide.title = cleanText(patch.title).trim() || UNTITLED_SLIDE_TITLE
    if (background) slide.background = background
    refreshSummary(slide)
    save(deck)
    return true
  }

  // --- element actions --------------------------------------------------------

  const NUMBER_FIELDS = ['x', 'y', 'width', 'height', 'fontSize'] as const
  const TEXT_FIELDS = ['color', 'text', 'reference', 'translation'] as const

  function updateElement(slideId: string, elementId: string, patch: ElementPatch, options: UpdateElementOptions = {}): void {
    const deck = ensureDeck()
    const slide = slideIn(deck, slideId)
    const element = slide?.elements.find((item) => item.id === elementId)
    if (!slide || !element) return
    const target = element as unknown as Record<string, unknown>
    for (const field of NUMBER_FIELDS) {
      if (patch[field] !== undefined) target[field] = readNumber(patch[field]) ?? element[field]
    }
    for (const field of TEXT_FIELDS) {
      if (patch[field] === undefined) continue
      if (field !== 'text' && field !== 'color' && element.kind !== 'verse') continue
      target[field] = cleanText(patch[field], String(target[field] ?? ''))
    }
    if (patch.align === 'left' || patch.align === 'center' || patch.align === 'right') element.align = patch.align
    if (patch.fontWeight === 'regular' || patch.fontWeight === 'medium' || patch.fontWeight === 'bold') element.fontWeight = patch.fontWeight
    if (element.kind === 'verse' && typeof patch.showReference === 'boolean') element.showReference = patch.showReference
    // Positions are kept on the stage against the size as it stands after the change.
    element.x = clamp(element.x, 0, 100 - Math.max(4, element.width))
    element.y = clamp(element.y, 0, 100 - Math.max(4, element.height))
    element.width = clamp(element.width, 6, 100)
    element.height = clamp(element.height, 5, 100)
    element.fontSize = clamp(element.fontSize, 18, 132)
    // The summary is made of the blocks' words only; a move or a restyle leaves it as it is.
    if (patch.text !== undefined || patch.reference !== undefined) refreshSummary(slide)
    if (options.persist !== false) save(deck)
  }

  function persistCurrentDeck(): void {
    const deck = currentDeck.value
    if (deck) save(deck)
  }

  /** The slide new blocks go on: the current one, or a new slide when there is none. */
  function targetSlide(): { deck: NotationDeck; slide: NotationSlide } {
    const deck = ensureDeck()
    const slide = currentSlide.value ?? addSlide()
    return { deck, slide }
  }

  function addTextElement(text = 'New text block'): NotationTextElement | null {
    const { deck, slide } = targetSlide()
    if (slide.elements.length >= MAX_SLIDE_ELEMENTS) return null
    const count = slide.elements.length
    slide.elements.push({
      id: newNotationId('el'),
      kind: 'text',
      x: 14,
      y: 18 + Math.min(9 * count, 38),
      width: 72,
      height: 16,
      fontSize: 48,
      color: textColorForTone(slide.background.textTone),
      align: 'left',
      fontWeight: 'regular',
      text: cleanText(text),
    })
    refreshSummary(slide)
    save(deck)
    return slide.elements[count] as NotationTextElement
  }

  function addVerseElement(reference: string, text: string, translation: string): NotationVerseElement | null {
    const { deck, slide } = targetSlide()
    if (slide.elements.length >= MAX_SLIDE_ELEMENTS) return null
    const count = slide.elements.length
    slide.elements.push({
      id: newNotationId('el'),
      kind: 'verse',
      x: 12,
      y: 24 + Math.min(8 * count, 38),
      width: 76,
      height: 24,
      fontSize: 42,
      color: textColorForTone(slide.background.textTone),
      align: 'center',
      fontWeight: 'regular',
      reference: cleanText(reference),
      text: cleanText(text),
      translation: cleanText(translation),
      showReference: true,
    })
    refreshSummary(slide)
    save(deck)
    return slide.elements[count] as NotationVerseElement
  }

  function duplicateElement(slideId: string, elementId: string): NotationElement | null {
    const deck = ensureDeck()
    const slide = slideIn(deck, slideId)
    const element = slide?.elements.find((item) => item.id === elementId)
    if (!slide || !element || slide.elements.length >= MAX_SLIDE_ELEMENTS) return null
    const copy: NotationElement = {
      ...element,
      id: newNotationId('el'),
      x: clamp(element.x + 3, 0, 100 - element.width),
      y: clamp(element.y + 3, 0, 100 - element.height),
    }
    slide.elements.push(copy)
    refreshSummary(slide)
    save(deck)
    return slide.elements[slide.elements.length - 1]
  }

  function removeElement(slideId: string, elementId: string): void {
    const deck = ensureDeck()
    const slide = slideIn(deck, slideId)
    if (!slide) return
    slide.elements = slide.elements.filter((element) => element.id !== elementId)
    refreshSummary(slide)
    save(deck)
  }

  // --- copies handed out ------------------------------------------------------

  function slidesForPresenter(): NotationSlide[] {
    return currentDeck.value ? currentDeck.value.slides.map(copySlide) : []
  }

  function slidesForNotationPresentation(): NotationSlide[] {
    return slidesForPresenter()
  }

  function exportDeck(): NotationDeck | null {
    return currentDeck.value ? copyDeck(currentDeck.value) : null
  }

  return {
    decks,
    activeDeckId,
    activeSlideId,
    storageFault,
    failedSaves,
    currentDeck,
    currentSlide,
    currentSlideIndex,
    createDeck,
    updateDeckTitle,
    selectSlide,
    addSlide,
    duplicateSlide,
    moveSlide,
    removeSlide,
    updateSlide,
    updateElement,
    persistCurrentDeck,
    addTextElement,
    addVerseElement,
    duplicateElement,
    removeElement,
    slidesForPresenter,
    slidesForNotationPresentation,
    exportDeck,
  }
})
