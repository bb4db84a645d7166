// Store "presenter": what is being presented (slides, position, blank) and
// the output that shows it. In the main window it is the master: every change
// sends the state to the output (the slide list only when it changed or a
// display asked, see displaySync). In the presenter window it is a
// replica that only applies what it receives. The presenter window's page may
// start listening after the first message, and its ready signal can be lost,
// so the master re-sends the state a few times after opening.
import { defineStore } from 'pinia'
import { computed, reactive, ref } from 'vue'
import { invoke, watchWindowMinimised } from '../core/native'
import { isNativeShell } from '../core/platform'
import { planHubClient } from '../core/realtime/planHubClient'
import { isOffline } from '../core/storage'
import {
  DISPLAY_CLOSED_EVENT,
  DISPLAY_READY_EVENT,
  DISPLAY_STATE_EVENT,
  PRESENTER_DISPLAY_URL,
  PRESENTER_WINDOW_LABEL,
  copySlides,
  emitQuietly,
  listenQuietly,
  openDisplayBroadcast,
  postQuietly,
  readDisplayMessage,
  type DisplayReadyMessage,
  type DisplayStateMessage,
  type PresenterSlide,
} from './displayChannel'
import { createDisplaySender } from './displaySync'

/** Re-sends after opening the presenter window, besides the one at once. */
export const RESEND_DELAYS_MS = [250, 750, 1500, 3000] as const

export interface LoadSlidesOptions {
  /** Empty the list when the output closes (a deck presented straight from its editor). */
  clearOnDisplayClose?: boolean
}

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
  let clearOnClose = false
  let replica = false

  const currentSlide = computed<PresenterSlide | null>(() => session.slides[session.currentIndex] ?? null)
  const hasNext = computed(() => session.currentIndex < session.slides.length - 1)
  const hasPrev = computed(() => session.currentIndex > 0)
  const progress = computed(() =>
    session.slides.length === 0 ? 0 : ((session.currentIndex + 1) / session.slides.length) * 100,
  )

  // --- sending -------------------------------------------------------------

  const channel = openDisplayBroadcast()
  const sender = createDisplaySender()

  /** Replaces the list; `plain` must be fresh records nobody else holds. */
  function setSlides(plain: PresenterSlide[]): void {
    if (!replica) sender.setSlides(plain)
    session.slides = plain
  }

  function syncDisplayState(): void {
    // The presenter window's own key presses change only what it shows.
    if (replica) return
    const message = sender.message({ currentIndex: session.currentIndex, isBlanked: isBlanked.value, planId: session.planId })
    postQuietly(channel, message)
    if (isNativeShell) emitQuietly(DISPLAY_STATE_EVENT, message, PRESENTER_WINDOW_LABEL)
  }

  // A request by two routes arrives twice; the second copy is not answered again.
  const answeredAsks: string[] = []
  function answerReady(message: DisplayReadyMessage): void {
    if (message.display !== undefined) {
      const ask = `${message.display}:${message.ask}`
      if (answeredAsks.includes(ask)) return
      answeredAsks.push(ask)
      if (answeredAsks.length > 16) answeredAsks.shift()
    }
    sender.forgetDelivered()
    syncDisplayState()
  }

  /** The number of the last state message sent; the next one sent has this plus one. */
  function displaySeq(): number {
    return sender.seq
  }

  function pushToHub(): void {
    const slide = currentSlide.value
    const planId = session.planId
    if (!slide || !planId || replica || isOffline()) return
    void planHubClient.pushPresenterVerse(planId, slide.verseRef).catch(() => {})
  }

  // --- the master's listeners ---------------------------------------------

  function onBroadcast(event: MessageEvent): void {
    if (replica) return
    const message = readDisplayMessage(event.data)
    if (message?.type === 'ready' && session.slides.length > 0) answerReady(message)
    else if (message?.type === 'closed') displayClosed()
  }
  channel?.addEventListener('message', onBroadcast)

  let removeReady: (() => void) | null = null
  let removeClosed: (() => void) | null = null

  function attachDisplayListeners(): void {
    if (removeReady && removeClosed) return
    // The native ready signal is answered even with nothing loaded, so a fresh window gets its empty state.
    removeReady ??= listenQuietly(DISPLAY_READY_EVENT, (payload) => {
      const message = readDisplayMessage(payload)
      answerReady(message?.type === 'ready' ? message : { type: 'ready' })
    })
    removeClosed ??= listenQuietly(DISPLAY_CLOSED_EVENT, () => displayClosed())
  }

  function detachDisplayListeners(): void {
    removeReady?.()
    removeClosed?.()
    removeReady = null
    removeClosed = null
  }

  // At most one minimise watcher; a close during its set-up removes it as soon as it exists.
  let watcherGeneration = 0
  let removeWatcher: (() => void) | null = null
  let watcherStarting: Promise<void> | null = null

  function startMinimiseWatch(): Promise<void> {
    if (removeWatcher) return Promise.resolve()
    if (watcherStarting) return watcherStarting
    const generation = watcherGeneration
    watcherStarting = watchWindowMinimised(() => {
      void closeDisplayWindow().catch(() => {})
    })
      .then((remove) => {
        if (generation !== watcherGeneration) remove()
        else removeWatcher = remove
      })
      .catch(() => {})
      .finally(() => {
        watcherStarting = null
      })
    return watcherStarting
  }

  function stopMinimiseWatch(): void {
    watcherGeneration++
    removeWatcher?.()
    removeWatcher = null
  }

  // --- actions -------------------------------------------------------------

  function loadSlides(
    slides: readonly PresenterSlide[],
    planId: string | null = null,
    startIndex = 0,
    options: LoadSlidesOptions = {},
  ): void {
    setSlides(copySlides(slides))
    session.currentIndex = clampStartIndex(startIndex, session.slides.length)
    session.planId = planId
    isBlanked.value = false
    clearOnClose = options.clearOnDisplayClose === true
    syncDisplayState()
  }

  function clearSlides(): void {
    setSlides([])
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
    pushToHub()
    syncDisplayState()
  }

  function prev(): void {
    if (!hasPrev.value) return
    session.currentIndex--
    isBlanked.value = false
    pushToHub()
    syncDisplayState()
  }

  function goTo(index: number): void {
    if (!Number.isInteger(index) || index < 0 || index >= session.slides.length) return
    session.currentIndex = index
    isBlanked.value = false
    pushToHub()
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

  async function openDisplayWindow(monitorIndex = 0): Promise<void> {
    isBlanked.value = false
    if (!isNativeShell) {
      session.overlayOpen = true
      syncDisplayState()
      return
    }
    attachDisplayListeners()
    // A failure reaches the caller, which shows it and falls back to the overlay.
    await invoke('open_presenter_window', { url: PRESENTER_DISPLAY_URL, monitorIndex })
    session.displayWindowOpen = true
    await startMinimiseWatch()
    syncDisplayState()
    // Never cancelled: each sends the state of its moment, a closed one after closing.
    for (const delay of RESEND_DELAYS_MS) setTimeout(syncDisplayState, delay)
  }

  async function closeDisplayWindow(): Promise<void> {
    stopMinimiseWatch()
    detachDisplayListeners()
    if (isNativeShell && session.displayWindowOpen) await invoke('close_presenter_window')
    displayClosed()
  }

  function closeOverlay(): void {
    stopMinimiseWatch()
    displayClosed()
  }

  /** The output is gone, whoever closed it; a repeat is harmless. */
  function displayClosed(): void {
    stopMinimiseWatch()
    detachDisplayListeners()
    session.overlayOpen = false
    session.displayWindowOpen = false
    isBlanked.value = false
    if (clearOnClose) {
      setSlides([])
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

  function applyDisplayState(
    message: Pick<DisplayStateMessage, 'currentIndex' | 'isBlanked' | 'planId'> & { slides: readonly PresenterSlide[] },
  ): void {
    setSlides(copySlides(message.slides))
    session.currentIndex = clampStartIndex(message.currentIndex, session.slides.length)
    session.planId = message.planId
    isBlanked.value = message.isBlanked
  }

  /** A step within the list this copy already holds: only the position and the blank change. */
  function applyDisplayStep(step: Pick<DisplayStateMessage, 'currentIndex' | 'isBlanked'>): void {
    session.currentIndex = clampStartIndex(step.currentIndex, session.slides.length)
    isBlanked.value = step.isBlanked
  }

  /**
   * The presenter window's copy: it only applies what it receives and no
   * longer answers the display channel, so a second display tab never hears
   * it speak as the master.
   */
  function actAsReplica(): void {
    replica = true
    channel?.removeEventListener('message', onBroadcast)
  }

  return {
    session,
    isBlanked,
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
    closeDisplayWindow,
    closeOverlay,
    toggleFullscreen,
    applyDisplayState,
    applyDisplayStep,
    syncDisplayState,
    displaySeq,
    actAsReplica,
  }
})
