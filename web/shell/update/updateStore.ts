// Store "update": whether the native host knows of a newer release, checked
// when the shell appears and every four hours while it stays.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { invoke } from '../../core/native'
import { isNativeShell } from '../../core/platform'

export const UPDATE_CHECK_INTERVAL_MS = 4 * 60 * 60 * 1000

/** The host's answer to "check_app_update". */
export interface UpdateStatus {
  hasUpdate: boolean
  currentVersion: string
  availableVersion: string | null
}

export const useUpdateStore = defineStore('update', () => {
  const hasUpdate = ref(false)
  const availableVersion = ref<string | null>(null)
  let timer: ReturnType<typeof setInterval> | null = null

  /** Silent: a failed check leaves the last answer in place. */
  async function check(): Promise<void> {
    if (!isNativeShell) return
    try {
      const status = await invoke<UpdateStatus>('check_app_update')
      if (!status || typeof status !== 'object') return
      hasUpdate.value = status.hasUpdate === true
      availableVersion.value = typeof status.availableVersion === 'string' ? status.availableVersion : null
    } catch {
      // offline, no manifest, a refused release: the button keeps offering a check
    }
  }

  function stopPolling(): void {
    if (timer !== null) clearInterval(timer)
    timer = null
  }

  function startPolling(): void {
    stopPolling()
    void check()
    timer = setInterval(() => void check(), UPDATE_CHECK_INTERVAL_MS)
  }

  function clearUpdate(): void {
    hasUpdate.value = false
    availableVersion.value = null
  }

  return { hasUpdate, availableVersion, check, startPolling, stopPolling, clearUpdate }
})
