import { describe, expect, it, vi } from 'vitest'
import { createCredentialStoreNotice, NO_KEYRING_TITLE } from '@/core/session/credentialStoreNotice'

function notice(answer: () => Promise<unknown>, isNative = true) {
  const warn = vi.fn()
  const invoke = vi.fn(answer)
  const afterSignIn = createCredentialStoreNotice({ isNative: () => isNative, invoke: invoke as never, warn })
  return { afterSignIn, warn, invoke }
}

describe('telling the user their sign-in will not survive a restart', () => {
  it('says so once per run when the host keeps the token only in memory', async () => {
    const { afterSignIn, warn, invoke } = notice(async () => ({ persistent: false }))
    await afterSignIn()
    await afterSignIn()
    expect(invoke).toHaveBeenCalledWith('get_credential_store_status')
    expect(warn).toHaveBeenCalledTimes(1)
    expect(warn).toHaveBeenCalledWith(NO_KEYRING_TITLE, expect.stringContaining('GNOME Keyring'))
  })

  it.each<[string, () => Promise<unknown>]>([
    ['a keyring keeps it', async () => ({ persistent: true })],
    ['an older host without the command', async () => Promise.reject(new Error('Unknown command: get_credential_store_status'))],
    ['an answer without the flag', async () => null],
  ])('says nothing when %s', async (_case, answer) => {
    const { afterSignIn, warn } = notice(answer)
    await afterSignIn()
    expect(warn).not.toHaveBeenCalled()
  })

  it('never asks outside the native host', async () => {
    const { afterSignIn, invoke } = notice(async () => ({ persistent: false }), false)
    await afterSignIn()
    expect(invoke).not.toHaveBeenCalled()
  })
})
