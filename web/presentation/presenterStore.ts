// Store "presenter": what is being presented (slides, position, blank) and
// which output shows it. State and actions only: how the state reaches an
// output (the broadcast channel, the host's events, re-sends, the heartbeat,
// the realtime hub) is the display link's job (displayLink.ts), which follows
// `revision` and `windowOpens`. The same store runs in the presenter window,
// where the replica link feeds it and nothing is sent.
import { defineStore } from 'pinia'
import { computed, reactive, ref } from 'vue'
import { failureMessage } from '../core/http/apiErrors'
import { invoke } from '../core/native'
import { isNativeShell } from '../core/platform'
import { PRESENTER_DISPLAY_URL, copySlides, type DisplayStateMessage, type PresenterSlide } from './displayChannel'

export interface LoadSlidesOptions {
  /** Empty the list when the output closes (a deck presented straight from its editor). */
  clearOnDisplayClose?: boolean
}

export interface PresentOptions {
  /** Slides to load first; without them the loaded ones are shown. */
  slides?: readonly PresenterSlide[]
  startIndex?: number
  clearOnDisplayClose?: boolean
  /** Position in the monitor list (useDisplayMonitors). */
  monitorIndex?: number
}

/** Where "present" put the output, and why the presenter window did not open when it fell back. */
export interface PresentResult {
  output: 'window' | 'overlay'
  /** Why the presenter window did not open (the host's sentence, ending in a full stop), else null. */
  failure: string | null
}

export const PRESENTER_WINDOW_FAILED = 'The presenter window could not be opened.'

export interface PresenterSession {
  planId: string | null
  slides: PresenterSlide[]
  currentIndex: number
  isFullscreen: boolean
  displayWindowOpen: boolean
  overlayOpen: boolean
}

export function clampStartIndex(start: number, count: number): number {
  if (count === 0) return 0
  const whole = Number.isFinite(start) ? Math.trunc(start) : 0
  return Math.min(Math.max(whole, 0), count - 1)
}

export const usePresenterStore = defineStore('presenter', () => {
  const session = reactive<PresenterSession>({
    planId: null,
    slides: [],
    currentIndex: 0,
    isFullscreen: false,
    displayWindowOpen: false,
    overlayOpen: false,
  })
  const isBlanked = ref(false)
  /** Counts every change the output must show; the link sends the state each time it moves. */
  const revision = ref(0)
  /** Counts the presenter window opened (or kept and placed again) by the host; each starts the re-send schedule. */
  const windowOpens = ref(0)
  /**
   * Opening requests still waiting for the host. While one runs, a "closed"
   * is the farewell of the window being replaced, not of the one to come.
   */
  const opening = ref(0)
  let clearOnClose = false

  const currentSlide = computed<PresenterSlide | null>(() => session.slides[session.currentIndex] ?? null)
  const hasNext = computed(() => session.currentIndex < session.slides.length - 1)
  const hasPrev = computed(() => session.currentIndex > 0)
  const progress = computed(() =>
    session.slides.length === 0 ? 0 : ((session.currentIndex + 1) / session.slides.length) * 100,
  )

  /** Tells the link the output must show the state as it is now. */
  function syncDisplayState(): void {
    revision.value++
  }

  function loadSlides(
    slides: readonly PresenterSlide[],
    planId: string | null = null,
    startIndex = 0,
    options: LoadSlidesOptions = {},
  ): void {
    session.slides = copySlides(slides)
    session.currentIndex = clampStartIndex(startIndex, session.slides.length)
    session.planId = planId
    isBlanked.value = false
    clearOnClose = options.clearOnDisplayClose === true
    syncDisplayState()
  }

  function clearSlides(): void {
    session.slides = []
    session.currentIndex = 0
    session.planId = null
    isBlanked.value = false
    clearOnClose = false
    syncDisplayState()
  }

  function next(): void {
    // The first step after a blank brings the same slide back.
    if (isBlanked.value) {
      isBlanked.value = false
      syncDisplayState()
      return
    }
    if (!hasNext.value) return
    session.currentIndex++
    syncDisplayState()
  }

  function prev(): void {
    if (!hasPrev.value) return
    session.currentIndex--
    isBlanked.value = false
    syncDisplayState()
  }

  function goTo(index: number): void {
    if (!Number.isInteger(index) || index < 0 || index >= session.slides.length) return
    session.currentIndex = index
    isBlanked.value = false
    syncDisplayState()
  }

  function toggleBlank(): void {
    isBlanked.value = !isBlanked.value
    syncDisplayState()
  }

  function openOverlay(): void {
    isBlanked.value = false
    session.displayWindowOpen = false
    session.overlayOpen = true
    syncDisplayState()
  }

  /**
   * Puts the output on monitor `monitorIndex`: the presenter window in the
   * desktop app, the overlay elsewhere. The host may replace an open window or
   * keep it and place it again; either way the link sends the whole state anew.
   * A failure reaches the caller, with no presenter window left behind.
   */
  async function openDisplayWindow(monitorIndex = 0): Promise<void> {
    isBlanked.value = false
    if (!isNativeShell) {
      session.overlayOpen = true
      syncDisplayState()
      return
    }
    opening.value++
    try {
      await invoke('open_presenter_window', { url: PRESENTER_DISPLAY_URL, monitorIndex })
      session.overlayOpen = false
      session.displayWindowOpen = true
      windowOpens.value++
      syncDisplayState()
    } catch (error) {
      // A window the host made but could not place may sit on the operator's
      // own screen, and one it replaced is gone: take down whatever is left.
      await invoke('close_presenter_window').catch(() => {})
      session.displayWindowOpen = false
      syncDisplayState()
      throw error
    } finally {
      opening.value--
    }
  }

  /**
   * "Present" on the chosen monitor: loads `slides` when given, opens the
   * presenter window, and falls back to the overlay with the reason when it
   * cannot open. Never throws.
   */
  async function present(options: PresentOptions = {}): Promise<PresentResult> {
    if (options.slides) {
      loadSlides(options.slides, null, options.startIndex ?? 0, { clearOnDisplayClose: options.clearOnDisplayClose })
    }
    if (!isNativeShell) {
      openOverlay()
      return { output: 'overlay', failure: null }
    }
    try {
      await openDisplayWindow(options.monitorIndex ?? 0)
      return { output: 'window', failure: null }
    } catch (error) {
      openOverlay()
      const reason = failureMessage(error, PRESENTER_WINDOW_FAILED).trim().replace(/\.?\s*$/, '.')
      return { output: 'overlay', failure: reason }
    }
  }

  async function closeDisplayWindow(): Promise<void> {
    if (isNativeShell && session.displayWindowOpen) await invoke('close_presenter_window')
    displayClosed()
  }

  function closeOverlay(): void {
    displayClosed()
  }

  /** The output is gone, whoever closed it; a repeat is harmless. */
  function displayClosed(): void {
    session.overlayOpen = false
    session.displayWindowOpen = false
    isBlanked.value = false
    if (clearOnClose) {
      session.slides = []
      session.currentIndex = 0
      session.planId = null
      clearOnClose = false
    }
    syncDisplayState()
  }

  async function toggleFullscreen(): Promise<void> {
    try {
      if (document.fullscreenElement) await document.exitFullscreen()
      else await document.documentElement.requestFullscreen()
      session.isFullscreen = !session.isFullscreen
    } catch {
      // A refusal leaves the window as it is.
    }
  }

  /** The whole state from the controlling window (in the presenter window's copy). */
  function applyDisplayState(
    message: Pick<DisplayStateMessage, 'currentIndex' | 'isBlanked' | 'planId'> & { slides: readonly PresenterSlide[] },
  ): void {
    session.slides = copySlides(message.slides)
    session.currentIndex = clampStartIndex(message.currentIndex, session.slides.length)
    session.planId = message.planId
    isBlanked.value = message.isBlanked
  }

  /** A step within the list this copy already holds: only the position and the blank change. */
  function applyDisplayStep(step: Pick<DisplayStateMessage, 'currentIndex' | 'isBlanked'>): void {
    session.currentIndex = clampStartIndex(step.currentIndex, session.slides.length)
    isBlanked.value = step.isBlanked
  }

  return {
    session,
    isBlanked,
    revision,
    windowOpens,
    opening,
    currentSlide,
    hasNext,
    hasPrev,
    progress,
    loadSlides,
    clearSlides,
    next,
    prev,
    goTo,
    toggleBlank,
    openOverlay,
    openDisplayWindow,
    present,
    closeDisplayWindow,
    closeOverlay,
    displayClosed,
    toggleFullscreen,
    applyDisplayState,
    applyDisplayStep,
    syncDisplayState,
  }
})
