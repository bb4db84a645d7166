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
  {
    path: '/register',
    name: 'register',
    component: () => import('../views/RegisterView.vue'),
    meta: { requiresGuest: true },
  },
  {
    // The application shell will frame these screens.
    path: '/',
    meta: { requiresAuth: true },
    children: [
      // Temporary: a plain signed-in page until the dashboard is built.
      { path: '', name: 'dashboard', component: () => import('../views/DashboardView.vue') },
      { path: 'bible', name: 'bible', component: () => import('../bible/BibleView.vue'), meta: { offlineReady: true } },
    ],
  },
  {
    // Temporary screen: the presenter's display view replaces it.
    path: '/presenter-display',
    name: 'presenter-display',
    component: () => import('../views/PresenterDisplayPlaceholder.vue'),
    meta: { authIsolated: true, offlineReady: true },
  },
  {
    path: '/download/desktop',
    name: 'download',
    component: () => import('../views/DownloadView.vue'),
    meta: { authIsolated: true },
  },
  {
    // Temporary: the same signed-in page until the administration screen is built.
    path: '/admin',
    name: 'admin',
    component: () => import('../views/DashboardView.vue'),
    meta: { requiresAuth: true, requiresAdmin: true },
  },
  { path: '/:pathMatch(.*)*', name: 'not-found', component: () => import('../views/NotFoundView.vue') },
]
