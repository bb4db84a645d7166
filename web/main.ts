// Start-up of the client, once per window, in a fixed order.
import './components/styles/fonts'
import './components/styles/tokens.css'
import './components/styles/base.css'
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { isPresenterDisplayHash, router } from './core/router'
import { isMacPlatform, isNativeShell, isWindowsPlatform } from './core/platform'
import { applyRootClasses } from './core/rootClasses'
import { initTokenStore } from './core/tokenStore'

async function start(): Promise<void> {
  // 1. Stores and router (the router is built by its module).
  const pinia = createPinia()

  // 2. Root-element classes from the platform flags.
  applyRootClasses(
    document.documentElement,
    document.getElementById('app'),
    { isNativeShell, isMacPlatform, isWindowsPlatform },
    window.location.hash,
  )

  // 3. The application.
  const app = createApp(App)

  // The refresh token must be in memory before the first navigation asks for
  // it. The presenter window never touches the session, so it skips this.
  if (!isPresenterDisplayHash(window.location.hash)) await initTokenStore()

  // 4. Stores first: installing the router starts the first navigation.
  app.use(pinia)
  app.use(router)

  // 5. Component errors are logged, never shown.
  app.config.errorHandler = (error, _instance, info) => {
    console.error('[Orlavex Error]', error, info)
  }

  // 6.
  app.mount('#app')
}

void start()
