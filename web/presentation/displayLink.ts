// The two ends of the display channel, side by side. `linkMaster` runs in the
// controlling window: it sends the presenter store's state to every output
// (the broadcast channel, and the host's event to the presenter window),
// re-sends it after each opening because a page may start listening late or
// lose its ready signal, answers "ready" at any time, takes the output down
// when the host or the display says it closed, watches the main window for
// minimising, keeps a heartbeat with the displays and pushes plan progress to
// the realtime hub. `linkReplica` runs in the window the congregation sees: it
// applies what arrives, answers the heartbeat, says "ready" and "closed".
// Messages are told apart by the display that sent them, so the farewell of
// a replaced window never closes the output that replaced it.
import { toRaw, watch, type Ref, ref } from 'vue'
import { useBiblePreferencesStore } from '../bible/biblePreferencesStore'
import { invoke, watchWindowMinimised } from '../core/native'
import { isNativeShell } from '../core/platform'
import { isOffline } from '../core/storage'
import { useOToast } from '../shell/useOToast'
import {
  DISPLAY_CLOSED_EVENT,
  DISPLAY_READY_EVENT,
  DISPLAY_STATE_EVENT,
  PRESENTER_WINDOW_LABEL,
  emitQuietly,
  listenQuietly,
  openDisplayBroadcast,
  postQuietly,
  readDisplayMessage,
  type DisplayMessage,
  type DisplayReadyMessage,
  type PresenterLook,
} from './displayChannel'
import { createDisplayReceiver, createDisplaySender } from './displaySync'
import { createPictureAddresses } from './pictureAddresses'
import type { usePresenterStore } from './presenterStore'

/** Re-sends after the presenter window opens, besides the one at once. */
export const RESEND_DELAYS_MS = [250, 750, 1500, 3000] as const
/** How often the controlling window asks the displays to answer. */
export const HEARTBEAT_MS = 2000
/** Heartbeats in a row a display may leave unanswered before it counts as stopped. */
export const MISSED_BEATS_BEFORE_STALL = 3
/** A new presenter page within this time of an opening is the opened one, not a restart. */
const OPENING_EXPECTS_PAGE_MS = 15000

type PresenterStore = ReturnType<typeof usePresenterStore>
type PreferencesStore = ReturnType<typeof useBiblePreferencesStore>

/** What the operator is told about the displays. */
export type DisplayNotice = 'stalled' | 'recovered' | 'restarted'

export function tellOperator(notice: DisplayNotice): void {
  const toast = useOToast()
  if (notice === 'stalled') toast.warning('Display not responding', 'The presenter display stopped answering. Trying to reconnect it.')
  else if (notice === 'recovered') toast.success('Display reconnected', 'The presenter display shows the current slide again.')
  else toast.warning('Display restarted', 'The presenter display had to restart. It shows the current slide again.')
}

/** The output's look from the presenter settings. */
export function lookOf(prefs: PreferencesStore): PresenterLook {
  return {
    background: prefs.presenterBackground,
    customBackground: prefs.presenterBackground === 'custom' ? prefs.presenterCustomBackground : '',
    fontScale: prefs.presenterFontScale,
    showVerseRef: prefs.presenterShowVerseRef,
  }
}

export interface MasterLinkOptions {
  /** Where the output's look comes from; the page's own presenter settings by default. */
  prefs?: PreferencesStore
  tell?: (notice: DisplayNotice) => void
  /** Tells the plan's members which verse is shown; the realtime hub client by default. */
  pushVerse?: (planId: string, verseRef: string) => Promise<void>
}

/** The hub client is loaded on the first push: most windows never present a plan. */
async function pushToHub(planId: string, verseRef: string): Promise<void> {
  const { planHubClient } = await import('../core/realtime/planHubClient')
  await planHubClient.pushPresenterVerse(planId, verseRef)
}

export interface MasterLink {
  /** The number of the last state message sent; the next one carries this plus one. */
  seq(): number
  unlink(): void
}

export function linkMaster(store: PresenterStore, options: MasterLinkOptions = {}): MasterLink {
  const prefs = options.prefs ?? useBiblePreferencesStore()
  const tell = options.tell ?? tellOperator
  const pushVerse = options.pushVerse ?? pushToHub
  const channel = openDisplayBroadcast()
  const sender = createDisplaySender()
  const cleanups: (() => void)[] = []
  const timers = new Set<ReturnType<typeof setTimeout>>()
  let linked = true

  function send(): void {
    if (!linked) return
    const message = sender.message({ currentIndex: store.session.currentIndex, isBlanked: store.isBlanked, planId: store.session.planId })
    postQuietly(channel, message)
    if (isNativeShell) emitQuietly(DISPLAY_STATE_EVENT, message, PRESENTER_WINDOW_LABEL)
  }

  function later(delay: number, work: () => void): void {
    const timer = setTimeout(() => {
      timers.delete(timer)
      work()
    }, delay)
    timers.add(timer)
  }

  // --- the state and the look --------------------------------------------------

  // Synchronous watchers: each change is sent within the action that made it,
  // and a new list reaches the sender before the change that announces it.
  cleanups.push(watch(() => store.session.slides, (slides) => sender.setSlides(toRaw(slides)), { flush: 'sync', immediate: true }))
  let lookKnown = false
  cleanups.push(
    watch(
      [() => prefs.presenterBackground, () => (prefs.presenterBackground === 'custom' ? prefs.presenterCustomBackground : ''), () => prefs.presenterFontScale, () => prefs.presenterShowVerseRef],
      () => {
        sender.setLook(lookOf(prefs))
        if (lookKnown) send()
        lookKnown = true
      },
      { flush: 'sync', immediate: true },
    ),
  )

  // The hub hears of each move to another slide of a plan's list; a load, a blank or an unblank is no move.
  let last = { slides: toRaw(store.session.slides), index: store.session.currentIndex, planId: store.session.planId }
  function pushIfMoved(): void {
    const now = { slides: toRaw(store.session.slides), index: store.session.currentIndex, planId: store.session.planId }
    const moved = now.slides === last.slides && now.planId === last.planId && now.index !== last.index
    last = now
    const slide = store.currentSlide
    if (!moved || !slide || !now.planId || isOffline()) return
    void pushVerse(now.planId, slide.verseRef).catch(() => {})
  }

  cleanups.push(
    watch(
      () => store.revision,
      () => {
        pushIfMoved()
        send()
      },
      { flush: 'sync' },
    ),
  )

  // Every opening (a new window, or one the host kept and placed again) gets
  // the whole state at once and on the re-send schedule; a page that starts
  // listening late still receives it.
  let openedAt = -Infinity
  cleanups.push(
    watch(
      () => store.windowOpens,
      () => {
        openedAt = Date.now()
        sender.forgetDelivered()
        for (const delay of RESEND_DELAYS_MS) later(delay, send)
      },
      { flush: 'sync' },
    ),
  )

  // --- who is listening: ready, closed and the heartbeat -------------------------

  interface Display {
    answered: boolean
    missed: number
    /** Heard on the broadcast channel, where the heartbeat runs; only such a display can be judged by it. */
    onChannel: boolean
  }
  const displays = new Map<string, Display>()
  // Displays that said goodbye or were replaced; a late message from one changes nothing.
  const retired: string[] = []
  const retire = (id: string) => {
    displays.delete(id)
    if (!retired.includes(id)) retired.push(id)
    if (retired.length > 32) retired.shift()
  }
  let stallTold = false

  function heard(id: string | undefined, how: 'ready' | 'alive', route: 'broadcast' | 'native'): void {
    if (id === undefined) return
    const known = displays.get(id)
    if (known) {
      known.answered = true
      known.missed = 0
      known.onChannel ||= route === 'broadcast'
    } else {
      if (how === 'alive' && retired.includes(id)) return
      const index = retired.indexOf(id)
      if (index >= 0) retired.splice(index, 1)
      // The host keeps one presenter window: a new page in it replaces the one before.
      const isPresenterWindow = isNativeShell && (route === 'native' || store.session.displayWindowOpen)
      if (isPresenterWindow && how === 'ready') {
        const replaced = [...displays.keys()]
        for (const old of replaced) retire(old)
        const expected = Date.now() - openedAt < OPENING_EXPECTS_PAGE_MS
        if (replaced.length > 0 && !expected && !stallTold && store.session.displayWindowOpen) tell('restarted')
      }
      displays.set(id, { answered: true, missed: 0, onChannel: route === 'broadcast' })
    }
    if (stallTold) {
      stallTold = false
      tell('recovered')
      // It may have missed what changed meanwhile.
      if (how === 'alive') {
        sender.forgetDelivered()
        send()
      }
    }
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
    send()
  }

  function onClosed(display: string | undefined): void {
    if (display === undefined) {
      // The host's word that the presenter window is gone. While an opening
      // waits for the host it is the window being replaced.
      for (const id of [...displays.keys()]) retire(id)
      if (store.opening > 0) return
      store.displayClosed()
      return
    }
    if (retired.includes(display)) return
    retire(display)
    // Another display still shows the output, or this is the farewell of a window being replaced.
    if (store.opening > 0 || displays.size > 0) return
    store.displayClosed()
  }

  function onMessage(payload: unknown, route: 'broadcast' | 'native'): void {
    const message = readDisplayMessage(payload)
    if (!message) return
    if (message.type === 'ready') {
      heard(message.display, 'ready', route)
      // On the channel a controlling window with nothing loaded keeps quiet,
      // so it never empties a display that another window feeds.
      if (route === 'native' || store.session.slides.length > 0) answerReady(message)
    } else if (message.type === 'alive') {
      heard(message.display, 'alive', route)
    } else if (message.type === 'closed') {
      onClosed(message.display)
    }
  }

  const onBroadcast = (event: MessageEvent) => onMessage(event.data, 'broadcast')
  channel?.addEventListener('message', onBroadcast)
  cleanups.push(() => channel?.removeEventListener('message', onBroadcast))
  if (isNativeShell) {
    // Attached once for the life of the window: the presenter window may say
    // ready at any time (a page the host reloaded), and an opening never
    // detaches them.
    cleanups.push(listenQuietly(DISPLAY_READY_EVENT, (payload) => onMessage(readDisplayMessage(payload) ?? { type: 'ready' }, 'native')))
    cleanups.push(listenQuietly(DISPLAY_CLOSED_EVENT, (payload) => onMessage(readDisplayMessage(payload) ?? { type: 'closed' }, 'native')))
  }

  let beat = 0
  function heartbeat(): void {
    for (const [id, display] of displays) {
      if (!display.onChannel) continue
      if (display.answered) display.missed = 0
      else display.missed++
      display.answered = false
      if (display.missed < MISSED_BEATS_BEFORE_STALL) continue
      // Not asked to reload: a page busy with a heavy deck would lose its work
      // once it gets to the request, and a hung one never reads it. Its next
      // answer (or, after its own watchdog reopens the channel, its ready)
      // brings it back with the whole state.
      displays.delete(id)
      sender.forgetDelivered()
      if (!stallTold) {
        stallTold = true
        tell('stalled')
      }
    }
    if (displays.size > 0 || store.session.displayWindowOpen) postQuietly(channel, { type: 'ping', beat: ++beat })
  }
  const heartbeatTimer = setInterval(heartbeat, HEARTBEAT_MS)
  cleanups.push(() => clearInterval(heartbeatTimer))

  // --- minimising the main window takes the presenter window down ---------------

  if (isNativeShell) {
    let removeWatcher: (() => void) | null = null
    let generation = 0
    const stopWatching = () => {
      generation++
      removeWatcher?.()
      removeWatcher = null
    }
    cleanups.push(
      watch(
        () => store.session.displayWindowOpen,
        (open) => {
          if (!open) return stopWatching()
          if (removeWatcher) return
          const mine = ++generation
          void watchWindowMinimised(() => void store.closeDisplayWindow().catch(() => {}))
            .then((remove) => {
              // Closed (or unlinked) while the watcher was being set up.
              if (mine !== generation || !linked) remove()
              else removeWatcher = remove
            })
            .catch(() => {})
        },
        { flush: 'sync', immediate: true },
      ),
    )
    cleanups.push(stopWatching)
  }

  return {
    seq: () => sender.seq,
    unlink() {
      linked = false
      for (const cleanup of cleanups.splice(0)) cleanup()
      for (const timer of timers) clearTimeout(timer)
      timers.clear()
      channel?.close()
    },
  }
}

// --- the display's end ------------------------------------------------------------

export interface ReplicaLinkOptions {
  /** The display's own presenter settings, which the received look replaces (never stored). */
  prefs?: PreferencesStore
}

export interface ReplicaLink {
  /** The number of the controlling window's message now shown, for anyone timing the display. */
  readonly shownSeq: Ref<number | null>
  /** Listening on every route now: asks the controlling window for the state. */
  announce(): void
  /** Says "closed" and closes the presenter window (the host's) or this tab. */
  close(): Promise<void>
  unlink(): void
}

export function linkReplica(store: PresenterStore, options: ReplicaLinkOptions = {}): ReplicaLink {
  const prefs = options.prefs ?? useBiblePreferencesStore()
  const receiver = createDisplayReceiver()
  // Slide pictures are shown by short blob: addresses, made once per picture.
  const pictures = createPictureAddresses()
  const shownSeq = ref<number | null>(null)
  let channel = openDisplayBroadcast()
  let linked = true
  let closedSent = false
  const cleanups: (() => void)[] = []

  function post(message: DisplayMessage): void {
    postQuietly(channel, message)
  }

  function announce(): void {
    if (!linked) return
    const ready = receiver.ask()
    post(ready)
    if (isNativeShell) emitQuietly(DISPLAY_READY_EVENT, ready)
  }

  function applyLook(look: PresenterLook): void {
    prefs.presenterBackground = look.background
    if (look.background === 'custom') prefs.presenterCustomBackground = look.customBackground
    prefs.presenterFontScale = look.fontScale
    prefs.presenterShowVerseRef = look.showVerseRef
  }

  function apply(payload: unknown): void {
    const message = readDisplayMessage(payload)
    if (message?.type !== 'state') return
    const received = receiver.receive(message)
    if (received.kind === 'missing') {
      announce()
      return
    }
    if (received.kind === 'stale') return
    if (received.look) applyLook(received.look)
    // This window never speaks to the realtime hub, whatever plan the state names.
    if (received.kind === 'slides') store.applyDisplayState({ ...received, slides: pictures.adopt(received.slides), planId: null })
    else store.applyDisplayStep(received)
    shownSeq.value = received.seq
  }

  let heardPing = false
  let pingsSinceCheck = 0
  function onBroadcast(event: MessageEvent): void {
    const message = readDisplayMessage(event.data)
    if (!message) return
    if (message.type === 'state') apply(message)
    else if (message.type === 'ping') {
      heardPing = true
      pingsSinceCheck++
      post({ type: 'alive', display: receiver.id, beat: message.beat })
    }
  }

  function listenOnChannel(): void {
    channel?.addEventListener('message', onBroadcast)
  }
  listenOnChannel()
  cleanups.push(() => {
    channel?.removeEventListener('message', onBroadcast)
    channel?.close()
    channel = null
  })

  // The controlling window stopped its heartbeat (it counted this display as
  // gone, or its own page was busy): open the channel afresh and ask again.
  const watchdog = setInterval(() => {
    if (heardPing && pingsSinceCheck === 0) {
      // Once per silence: a slow controlling window is not asked again and again.
      heardPing = false
      channel?.removeEventListener('message', onBroadcast)
      channel?.close()
      channel = openDisplayBroadcast()
      listenOnChannel()
      announce()
    }
    pingsSinceCheck = 0
  }, HEARTBEAT_MS * MISSED_BEATS_BEFORE_STALL)
  cleanups.push(() => clearInterval(watchdog))

  // A tab brought back (from the background or the back-forward cache) may have missed messages.
  const onShown = () => {
    if (document.visibilityState === 'visible') announce()
  }
  document.addEventListener('visibilitychange', onShown)
  window.addEventListener('pageshow', onShown)
  cleanups.push(() => {
    document.removeEventListener('visibilitychange', onShown)
    window.removeEventListener('pageshow', onShown)
  })

  if (isNativeShell) {
    cleanups.push(listenQuietly(DISPLAY_STATE_EVENT, apply))
    let removeWatcher: (() => void) | null = null
    void watchWindowMinimised(() => void invoke('close_presenter_window').catch(() => {}))
      .then((remove) => {
        if (linked) removeWatcher = remove
        else remove()
      })
      .catch(() => {})
    cleanups.push(() => removeWatcher?.())
  } else {
    // A browser tab closed by its own button says so.
    const onPageHide = () => sendClosed()
    window.addEventListener('pagehide', onPageHide)
    cleanups.push(() => window.removeEventListener('pagehide', onPageHide))
  }

  function sendClosed(): void {
    if (closedSent) return
    closedSent = true
    const closed = { type: 'closed', display: receiver.id } as const
    post(closed)
    if (isNativeShell) emitQuietly(DISPLAY_CLOSED_EVENT, closed)
  }

  return {
    shownSeq,
    announce,
    async close() {
      sendClosed()
      if (isNativeShell) {
        try {
          await invoke('close_presenter_window')
          return
        } catch {
          // Fall through and close the way a browser window closes.
        }
      }
      window.close()
      store.displayClosed()
    },
    unlink() {
      if (!linked) return
      sendClosed()
      linked = false
      for (const cleanup of cleanups.splice(0)) cleanup()
      pictures.release()
    },
  }
}
