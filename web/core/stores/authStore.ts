// Store "auth": who is signed in. Fills the token store with what the server
// issues, restores the session at start (one restore at a time), keeps an
// offline session from the cached user when the server cannot be reached,
// and signs in, up and out (of this device or of every device). Screens use
// it through useAuth.
import { defineStore } from 'pinia'
import { computed, customRef, hasInjectionContext, readonly, ref, watch, type Ref } from 'vue'
import { useRouter, type RouteLocationRaw } from 'vue-router'
import { useVerseAnnotationsStore } from '../../bible/verseAnnotationsStore'
import { isTokenValid } from '../session/accessToken'
import type { AuthResponse, User } from '../session/account'
import { failureMessage, isNetworkError, responseStatus } from '../http/apiErrors'
import { useCommunityStore } from './communityStore'
import { useNotesStore } from './notesStore'
import { readOfflineUser, removeOfflineUser, writeOfflineUser } from '../session/offlineUser'
import { usePlansStore } from './plansStore'
import { announceSessionExpired } from '../http/refreshOnReject'
import { authService } from '../http/services'
import { credentialStoreNotice } from '../session/credentialStoreNotice'
import { useOToast } from '../../shell/useOToast'
import { isOffline } from '../storage'
import { tokenStore } from '../session/tokenStore'

export const SESSION_EXPIRED_REASON = 'session-expired'
const UNEXPECTED_ERROR = 'An unexpected error occurred.'

/** Only paths inside this app: a leading "/" but not "//" (another host). */
export function safeRedirectPath(path: unknown): string | null {
  return typeof path === 'string' && path.startsWith('/') && !path.startsWith('//') ? path : null
}

function userOf(response: AuthResponse): User {
  if (!response.user) {
    tokenStore.clear()
    throw new Error('The server did not send the account details.')
  }
  return response.user
}

/**
 * A value worked out afresh on every read (the access token expires with time
 * and lives outside Vue), which still tells templates to look again whenever
 * one of `sources` changes.
 */
function liveValue<T>(read: () => T, sources: () => unknown): Readonly<Ref<T>> {
  return customRef<T>((track, trigger) => {
    watch(sources, trigger, { flush: 'sync' })
    return {
      get() {
        track()
        return read()
      },
      set() {},
    }
  })
}

export const useAuthStore = defineStore('auth', () => {
  // The app's router, reached through the app that installed the store registry.
  const router = hasInjectionContext() ? useRouter() : undefined
  const annotations = useVerseAnnotationsStore()

  const user = ref<User | null>(null)
  const isLoading = ref(false)
  const error = ref<string | null>(null)
  const isOfflineSession = ref(false)

  const sources = () => [user.value, isOfflineSession.value]
  const hasValidAccessToken = liveValue(() => isTokenValid(tokenStore.getAccess()), sources)
  const isAuthenticated = liveValue(
    () => user.value !== null && (isTokenValid(tokenStore.getAccess()) || isOfflineSession.value),
    sources,
  )
  const hasOfflineSession = computed(() => user.value !== null && isOfflineSession.value)
  const isAdmin = computed(() => user.value?.role === 'Admin')
  // Every role may present.
  const isPresenter = computed(() => user.value !== null)

  function accept(next: User, offline: boolean): void {
    user.value = next
    isOfflineSession.value = offline
    writeOfflineUser(next)
    annotations.useScope(next.id)
  }

  const acceptOnline = (next: User) => accept(next, false)
  const acceptOffline = (next: User) => accept(next, true)

  function localSignOut(): void {
    user.value = null
    isOfflineSession.value = false
    removeOfflineUser()
    tokenStore.clear()
    useNotesStore().reset()
    usePlansStore().reset()
    useCommunityStore().reset()
    annotations.reset()
    annotations.useScope(null)
  }

  async function navigate(to: RouteLocationRaw): Promise<void> {
    await router?.push(to)
  }

  function restoreOfflineUser(): boolean {
    if (!tokenStore.hasSession()) return false
    const cached = readOfflineUser()
    if (!cached) return false
    acceptOffline(cached)
    return true
  }

  /** Keeps the user without the server when one is loaded or cached; otherwise signs out. */
  function keepOfflineOrSignOut(): void {
    if (user.value) acceptOffline(user.value)
    else if (!restoreOfflineUser()) localSignOut()
  }

  const noticeAfterSignIn = credentialStoreNotice((title, description) => useOToast().warning(title, description))

  async function signIn(call: () => Promise<AuthResponse>, target: RouteLocationRaw): Promise<void> {
    isLoading.value = true
    error.value = null
    // Whoever was signed in before leaves first, tokens and all: nothing of
    // theirs may answer for a failed attempt or stay behind a new account.
    if (user.value || tokenStore.hasSession()) localSignOut()
    try {
      acceptOnline(userOf(await call()))
      void noticeAfterSignIn()
      await navigate(target)
    } catch (failure) {
      error.value = failureMessage(failure, UNEXPECTED_ERROR)
      throw failure
    } finally {
      isLoading.value = false
    }
  }

  function login(email: string, password: string, redirect?: string | null): Promise<void> {
    return signIn(() => authService.login(email, password), safeRedirectPath(redirect) ?? { name: 'dashboard' })
  }

  function register(email: string, password: string, displayName: string, invitationCode?: string): Promise<void> {
    return signIn(() => authService.register(email, password, displayName, invitationCode), { name: 'dashboard' })
  }

  async function signOut(endSessions: () => Promise<void>): Promise<void> {
    await endSessions()
    localSignOut()
    await navigate({ name: 'login' })
  }

  /** Ends this device's session; the user's other devices stay signed in. Never fails. */
  const logout = () => signOut(() => authService.logout())
  /**
   * Ends every session of the user, on every device. When the server does not
   * confirm it the failure is passed on and this device stays signed in, so
   * the screen can say the others still are and ask again.
   */
  const logoutEverywhere = () => signOut(() => authService.logoutEverywhere())

  function updateUser(changes: Partial<User>): void {
    if (!user.value) return
    user.value = { ...user.value, ...changes }
    writeOfflineUser(user.value)
  }

  /** A message from an earlier attempt does not belong on a freshly opened form. */
  function clearError(): void {
    error.value = null
  }

  function acceptRefreshedSession(next: User): void {
    acceptOnline(next)
  }

  async function handleSessionExpired(): Promise<void> {
    if (isOffline() && restoreOfflineUser()) return
    localSignOut()
    await navigate({ name: 'login', query: { reason: SESSION_EXPIRED_REASON } })
  }

  async function restore(): Promise<void> {
    if (isOffline()) {
      if (user.value) acceptOffline(user.value)
      else restoreOfflineUser()
      return
    }
    try {
      acceptOnline(userOf(await authService.refresh()))
    } catch (failure) {
      const status = responseStatus(failure)
      if (isNetworkError(failure) || (status !== null && status >= 500)) keepOfflineOrSignOut()
      else {
        localSignOut()
        // A refused stored session ends like an expired one: the sign-in
        // screen says so (the refresh call itself is never retried after its 401).
        if (status === 401) announceSessionExpired()
      }
    }
  }

  let restoring: Promise<void> | null = null

  /** Restores the session from the refresh token. Callers arriving while one runs share it. */
  function rehydrate(options: { force?: boolean } = {}): Promise<void> {
    if (!tokenStore.hasSession()) return Promise.resolve()
    if (user.value && !options.force) return Promise.resolve()
    if (!restoring) {
      restoring = restore().finally(() => {
        restoring = null
      })
    }
    return restoring
  }

  return {
    user,
    isLoading,
    error,
    isOfflineSession,
    hasValidAccessToken,
    isAuthenticated,
    hasOfflineSession,
    isAdmin,
    isPresenter,
    login,
    register,
    logout,
    logoutEverywhere,
    updateUser,
    clearError,
    acceptRefreshedSession,
    handleSessionExpired,
    rehydrate,
    restoreOfflineUser,
  }
})

/** What screens see of the session: read-only state and the four operations they need. */
export function useAuth() {
  const auth = useAuthStore()
  return {
    user: readonly(computed(() => auth.user)),
    isAuthenticated: computed(() => auth.isAuthenticated),
    isAdmin: computed(() => auth.isAdmin),
    isPresenter: computed(() => auth.isPresenter),
    isLoading: computed(() => auth.isLoading),
    error: computed(() => auth.error),
    login: auth.login,
    logout: auth.logout,
    logoutEverywhere: auth.logoutEverywhere,
    register: auth.register,
    handleSessionExpired: auth.handleSessionExpired,
    clearError: auth.clearError,
  }
}
