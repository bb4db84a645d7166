// Inside the native host the refresh token lives in the system's keyring. On a
// machine where no keyring runs, the host can keep it only in memory, and the
// user would be signed out at every restart without knowing why; after a
// sign-in they are told once per run what is missing. When the host cannot
// say (an older host without the command, or a failing call) nothing is said.
import { hasNativeBridge, invoke } from '../native'

export const NO_KEYRING_TITLE = "You'll need to sign in again next time"
export const NO_KEYRING_DESCRIPTION =
  'No system keyring is running, so Orlavex can keep your sign-in only until it closes. ' +
  'Install a Secret Service keyring such as GNOME Keyring to stay signed in.'

export interface NoticeDeps {
  isNative: () => boolean
  invoke: <T>(command: string) => Promise<T>
  warn: (title: string, description: string) => void
}

export function createCredentialStoreNotice(deps: NoticeDeps): () => Promise<void> {
  let told = false
  return async function afterSignIn(): Promise<void> {
    if (told || !deps.isNative()) return
    let answer: unknown
    try {
      answer = await deps.invoke<unknown>('get_credential_store_status')
    } catch {
      return
    }
    const persistent = (answer as { persistent?: unknown } | null)?.persistent
    if (persistent !== false || told) return
    told = true
    deps.warn(NO_KEYRING_TITLE, NO_KEYRING_DESCRIPTION)
  }
}

/** Builds the check of this window around its toast queue. */
export function credentialStoreNotice(warn: NoticeDeps['warn']): () => Promise<void> {
  return createCredentialStoreNotice({ isNative: hasNativeBridge, invoke: (command) => invoke(command), warn })
}
