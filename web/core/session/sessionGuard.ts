// The navigation guard that enforces the route flags. It never calls the
// server itself; only the session restore it waits for does.
import type { NavigationGuardReturn, RouteLocationNormalized, Router } from 'vue-router'
import { isTokenValid } from './accessToken'
import { useAuthStore } from '../stores/authStore'
import { routeHasFlag } from '../routing/routes'
import { tokenStore } from './tokenStore'

/**
 * One guard per router. A navigation started while another waits here for the
 * session restore supersedes it: the older one, when it resumes, decides
 * nothing and the router drops it (a redirect from it would win otherwise).
 */
export function createSessionGuard() {
  let latest = 0
  return async function sessionGuard(to: RouteLocationNormalized): Promise<NavigationGuardReturn> {
    const navigation = ++latest
    return decide(to, () => navigation !== latest)
  }
}

async function decide(to: RouteLocationNormalized, superseded: () => boolean): Promise<NavigationGuardReturn> {
  // The presenter window and the download page stand outside the session.
  if (routeHasFlag(to, 'authIsolated')) return true
  const offlineReady = routeHasFlag(to, 'offlineReady')
  const auth = useAuthStore()

  let tokenValid = isTokenValid(tokenStore.getAccess())
  if ((!tokenValid || !auth.user) && tokenStore.hasSession()) {
    await auth.rehydrate({ force: !tokenValid })
    // The router cancels a superseded navigation itself once its guards have run.
    if (superseded()) return true
  }
  tokenValid = isTokenValid(tokenStore.getAccess())
  const hasUser = auth.user !== null
  const offlineAllowed = offlineReady && auth.hasOfflineSession

  if (routeHasFlag(to, 'requiresAuth') && !offlineAllowed && (!tokenValid || !hasUser)) {
    return { name: 'login', query: { redirect: to.fullPath } }
  }
  if (routeHasFlag(to, 'requiresAdmin') && auth.user?.role !== 'Admin') return { name: 'dashboard' }
  if (routeHasFlag(to, 'requiresGuest') && tokenValid && hasUser) return { name: 'dashboard' }
  return true
}

export function installSessionGuard(router: Router): void {
  router.beforeEach(createSessionGuard())
}
