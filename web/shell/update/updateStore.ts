// Store "update": whether the native host knows of a newer release, checked
// when the shell appears and every four hours while it stays, and the one
// install run the sidebar's update button starts and shows.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { failureMessage } from '../../core/http/apiErrors'
import { createChannel, invoke } from '../../core/native'
import { isNativeShell } from '../../core/platform'
import { clearUpdateReturnRoute, saveUpdateReturnRoute } from '../../core/routing/updateReturnRoute'
import { useOToast } from '../useOToast'
import { buttonLabel, buttonTooltip, downloadPercent, type UpdatePhase } from './updateProgress'

export const UPDATE_CHECK_INTERVAL_MS = 4 * 60 * 60 * 1000
export const UPDATE_FAILED_FALLBACK = 'Please check your connection and try again.'

/** The host's answer to "check_app_update". */
export interface UpdateStatus {
  hasUpdate: boolean
  currentVersion: string
  availableVersion: string | null
}

/** A progress message of "install_app_update". */
export interface UpdateEvent {
  event: string
  data?: { contentLength?: number | null; chunkLength?: number }
}

/** The host's answer to "install_app_update" when it does not restart. */
export interface InstallResult {
  status: string
  currentVersion: string
  version: string | null
}

export const useUpdateStore = defineStore('update', () => {
  const hasUpdate = ref(false)
  const availableVersion = ref<string | null>(null)
  let timer: ReturnType<typeof setInterval> | null = null

  // The install run.
  const running = ref(false)
  const phase = ref<UpdatePhase>('idle')
  const received = ref(0)
  const total = ref<number | null>(null)
  const restartPending = ref(false)
  // An install call has answered in this shell's life: the button goes until the shell is shown again.
  const installAnswered = ref(false)

  const percent = computed(() => downloadPercent(received.value, total.value))
  const label = computed(() => buttonLabel(phase.value, percent.value))
  const tooltip = computed(() => buttonTooltip(running.value, percent.value, hasUpdate.value, availableVersion.value))
  /** A known newer release, and no run under way. */
  const offering = computed(() => hasUpdate.value && !running.value)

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

  /** Called when the shell is shown: a new shell offers the button again. */
  function startPolling(): void {
    stopPolling()
    installAnswered.value = false
    void check()
    timer = setInterval(() => void check(), UPDATE_CHECK_INTERVAL_MS)
  }

  function clearUpdate(): void {
    hasUpdate.value = false
    availableVersion.value = null
  }

  function onProgress(message: UpdateEvent): void {
    switch (message?.event) {
      case 'Started': {
        phase.value = 'downloading'
        const length = message.data?.contentLength
        total.value = typeof length === 'number' ? length : null
        break
      }
      case 'Progress': {
        const chunk = message.data?.chunkLength
        if (typeof chunk === 'number') received.value += chunk
        break
      }
      case 'Installing':
        phase.value = 'installing'
        break
      default:
        // "Finished", or anything newer: the host is about to restart.
        restartPending.value = true
        phase.value = 'restarting'
    }
  }

  /**
   * Runs the host's install with progress. `returnRoute` is the screen the
   * restarted app comes back to. Ignored while a run is under way; never
   * throws: the outcome is told in a notice.
   */
  async function install(returnRoute: string): Promise<void> {
    if (running.value || !isNativeShell) return
    running.value = true
    phase.value = 'checking'
    received.value = 0
    total.value = null
    saveUpdateReturnRoute(returnRoute)
    const toast = useOToast()
    const channel = createChannel<UpdateEvent>(onProgress)
    try {
      const result = await invoke<InstallResult>('install_app_update', { onEvent: channel })
      clearUpdateReturnRoute()
      clearUpdate()
      installAnswered.value = true
      if (result?.status === 'notConfigured') {
        toast.error('Updates not configured', 'Build Orlavex with a signed updater key to enable native updates.')
      } else {
        toast.success('Already on the latest version', `Orlavex ${result?.currentVersion ?? ''} is the most recent release.`)
      }
    } catch (failure) {
      clearUpdateReturnRoute()
      // With a restart pending the application is going down: nothing to tell.
      if (!restartPending.value) toast.error('Update failed', failureMessage(failure, UPDATE_FAILED_FALLBACK))
    } finally {
      channel?.close()
      if (!restartPending.value) {
        running.value = false
        phase.value = 'idle'
        received.value = 0
        total.value = null
      }
    }
  }

  return {
    hasUpdate,
    availableVersion,
    running,
    phase,
    restartPending,
    installAnswered,
    percent,
    label,
    tooltip,
    offering,
    check,
    startPolling,
    stopPolling,
    clearUpdate,
    install,
  }
})
