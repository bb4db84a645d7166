// Tells the operator when the host had to load a window's page again because
// it died (a crashed presenter window would otherwise sit frozen on its last
// slide with nobody noticing). The host keeps each notice until a page takes
// it, so a reload of this very window, whose new page could not yet listen
// when the host knew of it, is told as well: the notices are taken once the
// listener is in place and again whenever the host says there is news.
import { onMounted, onUnmounted } from 'vue'
import { hasNativeBridge, invoke, listen } from '../core/native'
import { useOToast } from './useOToast'

/** The host's word that a window's page was loaded again; the notices themselves are taken with the command. */
export const WINDOW_RELOADED_EVENT = 'orlavex:window-reloaded'

export interface WindowReloadNotice {
  label: string
  reason: string
}

function whatHappened(reason: string): string {
  if (reason === 'crashed') return 'crashed'
  if (reason === 'out-of-memory') return 'ran out of memory'
  return 'stopped'
}

/** The toast for one notice. */
export function reloadNoticeText(notice: WindowReloadNotice): { title: string; description: string } {
  const happened = whatHappened(notice.reason)
  if (notice.label === 'presenter') {
    return {
      title: 'The presenter window was reloaded',
      description: `Its page ${happened}. It shows the current slide again.`,
    }
  }
  if (notice.label === 'main') {
    return { title: 'Orlavex was reloaded', description: `This window's page ${happened}. You are back where you were.` }
  }
  return { title: 'A window was reloaded', description: `Its page ${happened}.` }
}

function isNotice(value: unknown): value is WindowReloadNotice {
  const notice = value as Partial<WindowReloadNotice> | null
  return typeof notice?.label === 'string' && typeof notice.reason === 'string'
}

/** Shows a toast for every window reload the host reports, while the calling component is mounted. */
export function useWindowRecovery(): void {
  if (!hasNativeBridge()) return
  const toast = useOToast()
  let stop: (() => void) | null = null

  async function takeNotices(): Promise<void> {
    let notices: unknown
    try {
      notices = await invoke<unknown>('take_window_notices')
    } catch {
      return // an older host without the command: nothing to tell
    }
    if (!Array.isArray(notices)) return
    for (const notice of notices.filter(isNotice)) {
      const { title, description } = reloadNoticeText(notice)
      toast.warning(title, description)
    }
  }

  onMounted(() => {
    stop = listen(WINDOW_RELOADED_EVENT, () => void takeNotices())
    void takeNotices()
  })
  onUnmounted(() => {
    stop?.()
    stop = null
  })
}
