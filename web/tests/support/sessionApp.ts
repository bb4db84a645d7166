// A small app around the real session pieces: pinia, a router with the app's
// route flags and the session guard, and the shared client on a fake transport.
import { createPinia, setActivePinia } from 'pinia'
import { createApp, defineComponent, h, type Component } from 'vue'
import { createMemoryHistory, createRouter, RouterView, type RouteRecordRaw } from 'vue-router'
import { apiClient } from '@/core/http/apiClient'
import { installSessionGuard } from '@/core/session/sessionGuard'
import { tokenStore } from '@/core/session/tokenStore'
import { fakeTransport, type Handler } from './fakeTransport'

function screen(name: string): Component {
  return defineComponent({ name, render: () => h('p', { class: 'screen' }, name) })
}

/** The route table's flags, with stand-in screens for the ones other work builds. */
export function flaggedRoutes(overrides: Record<string, Component> = {}): RouteRecordRaw[] {
  const s = (name: string) => overrides[name] ?? screen(name)
  return [
    { path: '/login', name: 'login', component: s('login'), meta: { requiresGuest: true } },
    { path: '/register', name: 'register', component: s('register'), meta: { requiresGuest: true } },
    {
      path: '/',
      component: { render: () => h(RouterView) },
      meta: { requiresAuth: true },
      children: [
        { path: '', name: 'dashboard', component: s('dashboard') },
        { path: 'calendar', name: 'calendar', component: s('calendar') },
        { path: 'bible', name: 'bible', component: s('bible'), meta: { offlineReady: true } },
        { path: 'plans', name: 'plans', component: s('plans') },
        { path: 'notes', name: 'notes', component: s('notes'), meta: { offlineReady: true } },
        { path: 'presenter', name: 'presenter', component: s('presenter'), meta: { offlineReady: true } },
        { path: 'settings', name: 'settings', component: s('settings') },
      ],
    },
    {
      path: '/presenter-display',
      name: 'presenter-display',
      component: s('presenter-display'),
      meta: { authIsolated: true, offlineReady: true },
    },
    { path: '/download/desktop', name: 'download', component: s('download'), meta: { authIsolated: true } },
    { path: '/admin', name: 'admin', component: s('admin'), meta: { requiresAuth: true, requiresAdmin: true } },
    { path: '/:pathMatch(.*)*', name: 'not-found', component: s('not-found') },
  ]
}

export interface SessionAppOptions {
  /** The fake server; by default every request fails with 500. */
  handler?: Handler
  /** The root component; by default a bare RouterView. */
  root?: Component
  screens?: Record<string, Component>
  /** Where the first navigation goes, as the location would say at start. */
  start?: string
}

/**
 * Builds the app and installs the router, which starts the first navigation
 * (through the guard) at once, as in the real start-up. Arrange storage and
 * tokens before calling it.
 */
export function sessionApp(options: SessionAppOptions = {}) {
  let transport = fakeTransport(options.handler ?? (() => ({ status: 500 })))
  apiClient.defaults.adapter = transport.adapter
  const history = createMemoryHistory()
  history.replace(options.start ?? '/')
  const router = createRouter({ history, routes: flaggedRoutes(options.screens) })
  installSessionGuard(router)
  const pinia = createPinia()
  const app = createApp(options.root ?? { render: () => h(RouterView) })
  app.use(pinia)
  app.use(router)
  setActivePinia(pinia)
  const host = document.createElement('div')
  document.body.append(host)
  let mounted = false
  return {
    app,
    router,
    get transport() {
      return transport
    },
    /** Puts a different fake server behind the client from now on. */
    answerWith(handler: Handler) {
      transport = fakeTransport(handler)
      apiClient.defaults.adapter = transport.adapter
      return transport
    },
    mount: () => {
      mounted = true
      return app.mount(host)
    },
    unmount: () => {
      if (mounted) app.unmount()
      host.remove()
    },
  }
}

/** Forgets every credential of the shared token store. */
export function resetTokens(): void {
  tokenStore.clear()
}
