// The monitors an operator can send the output to. In a browser only the
// screen the page is on is known; the desktop app asks the host. With two or
// more monitors the second is chosen, since the first is usually the
// operator's own screen.
import { ref } from 'vue'
import { invoke } from '../core/native'
import { isNativeShell } from '../core/platform'

export interface DisplayMonitor {
  name: string
  width: number
  height: number
  scaleFactor: number
  isPrimary: boolean
}

export function defaultMonitor(): DisplayMonitor {
  const screenInfo = typeof screen === 'undefined' ? undefined : screen
  const ratio = typeof window === 'undefined' ? undefined : window.devicePixelRatio
  return {
    name: 'Primary Display',
    width: screenInfo?.width || 1920,
    height: screenInfo?.height || 1080,
    scaleFactor: ratio || 1,
    isPrimary: true,
  }
}

/** The host's records, checked: an answer that is not a list of monitors counts as none. */
export function readMonitors(value: unknown): DisplayMonitor[] {
  if (!Array.isArray(value)) return []
  const monitors: DisplayMonitor[] = []
  value.forEach((raw, index) => {
    if (typeof raw !== 'object' || raw === null) return
    const record = raw as Record<string, unknown>
    const size = (field: unknown) => (typeof field === 'number' && Number.isFinite(field) && field > 0 ? Math.round(field) : 0)
    monitors.push({
      name: typeof record.name === 'string' && record.name.trim() !== '' ? record.name : `Monitor ${index + 1}`,
      width: size(record.width),
      height: size(record.height),
      scaleFactor: typeof record.scaleFactor === 'number' && record.scaleFactor > 0 ? record.scaleFactor : 1,
      isPrimary: record.isPrimary === true,
    })
  })
  return monitors
}

export function useDisplayMonitors() {
  const monitors = ref<DisplayMonitor[]>([defaultMonitor()])
  const selectedMonitorIndex = ref(0)
  const loading = ref(false)

  function apply(list: DisplayMonitor[]): void {
    monitors.value = list
    if (selectedMonitorIndex.value >= list.length) selectedMonitorIndex.value = 0
    if (list.length > 1 && selectedMonitorIndex.value === 0) selectedMonitorIndex.value = 1
  }

  async function detectMonitors(): Promise<void> {
    loading.value = true
    try {
      if (!isNativeShell) return
      const answer = await invoke<unknown>('get_display_monitors').catch(() => null)
      const list = readMonitors(answer)
      // The host's list is the shell's own; with no answer the previous list stays.
      if (list.length > 0) apply(list)
    } finally {
      loading.value = false
    }
  }

  return { monitors, selectedMonitorIndex, loading, detectMonitors }
}
