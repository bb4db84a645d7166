// What the root component does about the session once it has mounted:
// restore it (unless this window stands outside the session), bring the user
// back to the screen they were on before an update restarted the app, and
// follow the two session events of the HTTP client.
import type { Router } from 'vue-router'
import { useAuthStore } from '../stores/authStore'
import type { User } from './account'
import { SESSION_EXPIRED_EVENT, SESSION_REFRESHED_EVENT } from '../http/refreshOnReject'
import { isPresenterDisplayHash } from '../routing/router'
import { routeHasFlag } from '../routing/routes'
import { takeUpdateReturnRoute } from '../routing/updateReturnRoute'

function hashPath(hash: string): string {
  const path = hash.startsWith('#') ? hash.slice(1) : hash
  return path || '/'
}

/**
 * Whether the window shows a route outside the session machinery. The first
 * navigation may not have finished when the root component mounts, so the
 * location hash is consulted as well as the current route.
 */
export function isIsolatedLocation(router: Router, hash: string): boolean {
  if (isPresenterDisplayHash(hash)) return true
  if (routeHasFlag(router.currentRoute.value, 'authIsolated')) return true
  try {
    return routeHasFlag(router.resolve(hashPath(hash)), 'authIsolated')
  } catch {
    return false
  }
}

/** Runs the session start-up; the returned function removes the listeners. */
export function startSession(router: Router): () => void {
  const auth = useAuthStore()

  if (!isIsolatedLocation(router, window.location.hash)) {
    const returnRoute = takeUpdateReturnRoute()
    if (returnRoute && returnRoute !== router.currentRoute.value.fullPath) {
      void auth.rehydrate().finally(() => router.replace(returnRoute))
    } else {
      void auth.rehydrate()
    }
  }

  // Checked when an event arrives: a window that starts on the download page
  // may go on into the app, while the presenter window never leaves its route.
  const isolatedNow = () => isIsolatedLocation(router, window.location.hash)

  const onExpired = () => {
    if (!isolatedNow()) void auth.handleSessionExpired()
  }
  const onRefreshed = (event: Event) => {
    const user = (event as CustomEvent<{ user?: User } | undefined>).detail?.user
    if (!isolatedNow() && user) auth.acceptRefreshedSession(user)
  }
  window.addEventListener(SESSION_EXPIRED_EVENT, onExpired)
  window.addEventListener(SESSION_REFRESHED_EVENT, onRefreshed)
  return () => {
    window.removeEventListener(SESSION_EXPIRED_EVENT, onExpired)
    window.removeEventListener(SESSION_REFRESHED_EVENT, onRefreshed)
  }
}
