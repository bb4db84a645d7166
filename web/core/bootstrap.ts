// Start-up of the client, once per window, in a fixed order.
import { createApp, type App, type ComponentPublicInstance } from 'vue'
import { createPinia } from 'pinia'
import type { Router } from 'vue-router'
import RootApp from '../App.vue'
import { isPresenterDisplayHash, router as appRouter } from './routing/router'
import { isMacPlatform, isNativeShell, isWindowsPlatform } from './platform'
import { applyRootClasses } from './rootClasses'
import { initTokenStore, tokenStore } from './session/tokenStore'

/** Component errors are written to the console and otherwise ignored: no dialog, no reload. */
export function reportComponentError(error: unknown, _instance: ComponentPublicInstance | null, info: string): void {
  console.error('[Orlavex Error]', error, info)
}

declare module 'vue' {
  interface ComponentCustomProperties {
    $presenterLink?: import('../presentation/displayLink').MasterLink
  }
}

/** Runs `work` once the first route is shown and a frame of it has been drawn. */
function afterFirstScreen(router: Router, work: () => void): void {
  const later = () => requestAnimationFrame(() => setTimeout(work, 0))
  router.isReady().then(later, later)
}

export async function startClient(options: { router?: Router; mountTarget?: string } = {}): Promise<App> {
  // 1. Stores and router (the router module builds the route table).
  const pinia = createPinia()
  const router = options.router ?? appRouter

  // 2. Root-element classes from the platform flags.
  applyRootClasses(
    document.documentElement,
    document.querySelector<HTMLElement>(options.mountTarget ?? '#app'),
    { isNativeShell, isMacPlatform, isWindowsPlatform },
    window.location.hash,
  )

  // 3. The application.
  const app = createApp(RootApp)

  // The stored refresh token is read from the credential store without the
  // page waiting for it (a keyring may take a second to start); only a
  // refresh waits for it. With a session the restore needs it at once; with
  // none, nothing does, and the keyring is asked after the first screen is
  // drawn. The presenter window never touches the session, so it skips this.
  if (!isPresenterDisplayHash(window.location.hash)) {
    if (tokenStore.hasSession()) void initTokenStore()
    else afterFirstScreen(router, () => void initTokenStore())
  }

  // 4. Stores first: installing the router starts the first navigation.
  app.use(pinia)
  app.use(router)

  // The main window controls the presentation for as long as it lives: it
  // answers a presenter window or display tab whenever one asks, even before
  // a presenting screen is opened. (The presenter window links its own copy.)
  // Loaded beside the first screen, not in its way.
  if (!isPresenterDisplayHash(window.location.hash)) {
    void Promise.all([import('../presentation/displayLink'), import('../presentation/presenterStore')]).then(
      ([{ linkMaster }, { usePresenterStore }]) => {
        // Reachable from the page's app for tools that time the display.
        app.config.globalProperties.$presenterLink = linkMaster(usePresenterStore(pinia))
      },
    )
  }

  // 5.
  app.config.errorHandler = reportComponentError

  // 6.
  app.mount(options.mountTarget ?? '#app')
  return app
}
