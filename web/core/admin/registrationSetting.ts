// The administration's control of who may make an account: the mode the
// server holds, the invitation code to share, and the change under way. A
// refused or failed change says why and leaves the shown mode as the server
// holds it.
import { ref, shallowRef } from 'vue'
import { failureMessage } from '../http/apiErrors'
import { adminService } from '../http/services'
import type { RegistrationMode, RegistrationSetting } from '../http/serverRecords'

export const REGISTRATION_LOAD_FAILED = 'Failed to load the registration setting.'
export const REGISTRATION_SAVE_FAILED = 'The registration setting could not be changed.'

type RegistrationService = Pick<typeof adminService, 'getRegistration' | 'setRegistration'>

export function useRegistrationSetting(service: RegistrationService = adminService) {
  const setting = shallowRef<RegistrationSetting | null>(null)
  const loading = ref(false)
  const saving = ref(false)
  const error = ref<string | null>(null)
  const copied = ref(false)
  let copiedTimer: ReturnType<typeof setTimeout> | null = null

  async function load() {
    loading.value = true
    error.value = null
    try {
      setting.value = await service.getRegistration()
    } catch (failure) {
      error.value = failureMessage(failure, REGISTRATION_LOAD_FAILED)
    } finally {
      loading.value = false
    }
  }

  async function save(mode: RegistrationMode, renewCode: boolean) {
    if (saving.value) return
    saving.value = true
    error.value = null
    try {
      setting.value = await service.setRegistration(mode, renewCode)
    } catch (failure) {
      error.value = failureMessage(failure, REGISTRATION_SAVE_FAILED)
    } finally {
      saving.value = false
    }
  }

  function choose(mode: RegistrationMode) {
    if (mode === setting.value?.mode) return Promise.resolve()
    return save(mode, false)
  }

  /** A new code; the one shared before stops working at once. */
  function renewCode() {
    return save('Invitation', true)
  }

  async function copyCode(write: (text: string) => Promise<void>) {
    const code = setting.value?.invitationCode
    if (!code) return
    try {
      await write(code)
    } catch {
      error.value = 'The code could not be copied. Select it and copy it by hand.'
      return
    }
    copied.value = true
    if (copiedTimer) clearTimeout(copiedTimer)
    copiedTimer = setTimeout(() => {
      copied.value = false
      copiedTimer = null
    }, 2000)
  }

  function dispose() {
    if (copiedTimer) clearTimeout(copiedTimer)
    copiedTimer = null
  }

  return { setting, loading, saving, error, copied, load, choose, renewCode, copyCode, dispose }
}

export type RegistrationSettingControl = ReturnType<typeof useRegistrationSetting>
