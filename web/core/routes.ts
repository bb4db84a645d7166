// The route table. Every screen is loaded on its first visit. Screens still to
// come add their own records here.
import type { RouteLocationNormalized, RouteRecordRaw } from 'vue-router'

declare module 'vue-router' {
  interface RouteMeta {
    /** Only for visitors without a session. */
    requiresGuest?: boolean
    /** Needs a signed-in user with a valid access token (or an offline session on an offlineReady route). */
    requiresAuth?: boolean
    /** Needs the "Admin" role. */
    requiresAdmin?: boolean
    /** May be shown under an offline session. */
    offlineReady?: boolean
    /** Outside the session machinery: no guard, no session restore. */
    authIsolated?: boolean
  }
}

export type RouteFlag = 'requiresGuest' | 'requiresAuth' | 'requiresAdmin' | 'offlineReady' | 'authIsolated'

/** A flag set on a parent record applies to its children too. */
export function routeHasFlag(route: Pick<RouteLocationNormalized, 'matched'>, flag: RouteFlag): boolean {
  return route.matched.some((record) => record.meta[flag] === true)
}

export const routes: RouteRecordRaw[] = [
  {
    path: '/login',
    name: 'login',
    component: () => import('../views/LoginView.vue'),
    meta: { requiresGuest: true },
  },
  // Until the signed-in screens exist, the start address leads to sign-in.
  { path: '/', redirect: { name: 'login' } },
]
