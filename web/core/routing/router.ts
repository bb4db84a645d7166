// The one router of this window: routes live in the location's hash, and every
// completed navigation starts at the top of the page.
import { createRouter, createWebHashHistory, type Router, type RouterHistory } from 'vue-router'
import { routes } from './routes'
import { installSessionGuard } from '../session/sessionGuard'

export const PRESENTER_DISPLAY_PATH = '/presenter-display'

/**
 * Whether a location hash addresses the presenter window's route. Read before
 * the first navigation has finished, so it cannot ask the router.
 */
export function isPresenterDisplayHash(hash: string): boolean {
  const path = hash.startsWith('#') ? hash.slice(1) : hash
  return path === PRESENTER_DISPLAY_PATH || path.startsWith(`${PRESENTER_DISPLAY_PATH}?`)
}

export function createAppRouter(history: RouterHistory = createWebHashHistory()): Router {
  const router = createRouter({
    history,
    routes,
    scrollBehavior: () => ({ left: 0, top: 0 }),
  })
  installSessionGuard(router)
  if (import.meta.env.DEV) {
    // A page of every O component, for development only; production builds drop it.
    router.addRoute({
      path: '/__gallery',
      name: '__gallery',
      component: () => import('../../components/gallery/ComponentGallery.vue'),
      meta: { authIsolated: true },
    })
  }
  return router
}

/** The router of this window; screens and stores navigate through it. */
export const router = createAppRouter()
