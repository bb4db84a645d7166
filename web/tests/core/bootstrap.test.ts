import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { createMemoryHistory, createRouter } from 'vue-router'
import type { App } from 'vue'
import { startClient } from '@/core/bootstrap'
import { useMemoryStorage } from '../support/memoryStorage'

let app: App | null = null

afterEach(() => {
  delete window.__ORLAVEX_INTERNALS__
  app?.unmount()
  app = null
  document.body.innerHTML = ''
  document.documentElement.className = ''
})

function routerWith(component: ReturnType<typeof defineComponent>) {
  return createRouter({ history: createMemoryHistory(), routes: [{ path: '/', component }] })
}

describe('startClient', () => {
  it('mounts the routed screen on #app and applies the theme', async () => {
    useMemoryStorage().setItem('orlavex:theme', 'dark')
    document.body.innerHTML = '<div id="app"></div>'
    const router = routerWith(defineComponent(() => () => h('p', { class: 'screen' }, 'Hello')))
    app = await startClient({ router })
    await router.isReady()
    await nextTick()
    expect(document.querySelector('#app .screen')?.textContent).toBe('Hello')
    expect(document.documentElement.classList.contains('dark')).toBe(true)
  })

  it('logs errors thrown by components with the "[Orlavex Error]" prefix and keeps running', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    document.body.innerHTML = '<div id="app"></div>'
    const Broken = defineComponent({
      setup() {
        return () => h('button', { class: 'broken', onClick: () => { throw new Error('boom') } }, 'Press')
      },
    })
    const router = routerWith(Broken)
    app = await startClient({ router })
    await router.isReady()
    await nextTick()
    ;(document.querySelector('.broken') as HTMLButtonElement).click()
    expect(error).toHaveBeenCalledWith('[Orlavex Error]', expect.objectContaining({ message: 'boom' }), expect.any(String))
    expect(document.querySelector('.broken')).not.toBeNull()
  })

  it('paints the first screen without waiting for the credential store to answer', async () => {
    // A keyring that is still starting: the stored refresh token never arrives in this test.
    const asked: string[] = []
    window.__ORLAVEX_INTERNALS__ = {
      invoke: (command) => {
        asked.push(command)
        return new Promise(() => {})
      },
      listen: () => () => {},
      emit: async () => {},
    }
    vi.resetModules() // the window's token store is created with the host present
    const { startClient: startInHost } = await import('@/core/bootstrap')
    document.body.innerHTML = '<div id="app"></div>'
    const router = routerWith(defineComponent(() => () => h('p', { class: 'screen' }, 'Sign in')))
    app = await startInHost({ router })
    await router.isReady()
    await nextTick()
    expect(document.querySelector('#app .screen')?.textContent).toBe('Sign in')
    // With no session the keyring is asked only after the first screen is drawn.
    await vi.waitFor(() => expect(asked).toContain('get_stored_refresh_token'))
  })
})
