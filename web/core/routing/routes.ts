// The route table. Every screen is loaded on its first visit. A new screen
// adds its record here; web/core/README.md says where its files go.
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

const upcomingScreen = () => import('../../views/UpcomingScreen.vue')

/** Temporary: a screen a coming build brings, shown as a titled placeholder inside the shell. */
function upcoming(path: string, name: string, title: string, subtitle: string, meta: RouteRecordRaw['meta'] = {}): RouteRecordRaw {
  return { path, name, component: upcomingScreen, props: { title, subtitle }, meta }
}

export const routes: RouteRecordRaw[] = [
  {
    path: '/login',
    name: 'login',
    component: () => import('../../views/LoginView.vue'),
    meta: { requiresGuest: true },
  },
  {
    path: '/register',
    name: 'register',
    component: () => import('../../views/RegisterView.vue'),
    meta: { requiresGuest: true },
  },
  {
    // Every signed-in screen but administration sits inside the application shell.
    path: '/',
    component: () => import('../../shell/OAppShell.vue'),
    meta: { requiresAuth: true },
    children: [
      { path: '', name: 'dashboard', component: () => import('../../views/dashboard/DashboardView.vue') },
      { path: 'calendar', name: 'calendar', component: () => import('../../views/calendar/CalendarView.vue') },
      { path: 'inbox', name: 'inbox', component: () => import('../../views/inbox/InboxView.vue') },
      { path: 'bible', name: 'bible', component: () => import('../../bible/BibleView.vue'), meta: { offlineReady: true } },
      { path: 'plans', name: 'plans', component: () => import('../../views/plans/PlansView.vue') },
      // Invite links open this route: "/#/plans/" and the plan id on the page's origin.
      { path: 'plans/:id', name: 'plan-detail', component: () => import('../../views/plans/PlanDetailView.vue'), props: true },
      { path: 'notes', name: 'notes', component: () => import('../../views/notes/NotesView.vue'), meta: { offlineReady: true } },
      { path: 'presenter', name: 'presenter', component: () => import('../../presentation/PresenterView.vue'), meta: { offlineReady: true } },
      { path: 'community', name: 'community', component: () => import('../../views/community/CommunityView.vue') },
      { path: 'settings', name: 'settings', component: () => import('../../views/settings/SettingsView.vue') },
    ],
  },
  {
    // What the congregation sees, in the presenter window or a second tab; never part of a session.
    path: '/presenter-display',
    name: 'presenter-display',
    component: () => import('../../presentation/PresenterDisplayView.vue'),
    meta: { authIsolated: true, offlineReady: true },
  },
  {
    path: '/download/desktop',
    name: 'download',
    component: () => import('../../views/DownloadView.vue'),
    meta: { authIsolated: true },
  },
  {
    // Administration fills the window without the shell.
    path: '/admin',
    name: 'admin',
    component: () => import('../../views/admin/AdminView.vue'),
    meta: { requiresAuth: true, requiresAdmin: true },
  },
  { path: '/:pathMatch(.*)*', name: 'not-found', component: () => import('../../views/NotFoundView.vue') },
]
