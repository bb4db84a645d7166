// The page's one toast queue. Notices wait in line and are shown one at a
// time, each for three seconds or until it is dismissed.
import { readonly, ref, type Ref } from 'vue'

export type ToastType = 'success' | 'error' | 'info' | 'warning'

export interface ToastNotice {
  id: number
  type: ToastType
  title: string
  description?: string
  durationMs: number
}

export const TOAST_DURATION_MS = 3000

export interface ToastQueue {
  /** The notices on screen: at most one. */
  toasts: Readonly<Ref<readonly ToastNotice[]>>
  success: (title: string, description?: string) => number
  error: (title: string, description?: string) => number
  info: (title: string, description?: string) => number
  warning: (title: string, description?: string) => number
  dismiss: (id: number) => void
}

export function createToastQueue(): ToastQueue {
  const shown = ref<ToastNotice[]>([])
  const waiting: ToastNotice[] = []
  let nextId = 1
  let timer: ReturnType<typeof setTimeout> | null = null

  function serve(): void {
    if (shown.value.length > 0) return
    const next = waiting.shift()
    if (!next) return
    shown.value = [next]
    timer = setTimeout(() => dismiss(next.id), next.durationMs)
  }

  function dismiss(id: number): void {
    const onScreen = shown.value.some((notice) => notice.id === id)
    if (onScreen) {
      if (timer) clearTimeout(timer)
      timer = null
      shown.value = shown.value.filter((notice) => notice.id !== id)
    } else {
      // A notice still waiting in line is simply dropped.
      const index = waiting.findIndex((notice) => notice.id === id)
      if (index >= 0) waiting.splice(index, 1)
    }
    serve()
  }

  function push(type: ToastType, title: string, description?: string): number {
    const notice: ToastNotice = { id: nextId++, type, title, durationMs: TOAST_DURATION_MS }
    if (description) notice.description = description
    waiting.push(notice)
    serve()
    return notice.id
  }

  return {
    toasts: readonly(shown) as Readonly<Ref<readonly ToastNotice[]>>,
    success: (title, description) => push('success', title, description),
    error: (title, description) => push('error', title, description),
    info: (title, description) => push('info', title, description),
    warning: (title, description) => push('warning', title, description),
    dismiss,
  }
}

const pageQueue = createToastQueue()

/** The shared toast queue of the page. */
export function useOToast(): ToastQueue {
  return pageQueue
}
