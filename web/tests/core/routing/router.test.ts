import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter, createWebHashHistory } from 'vue-router'
import { createAppRouter, isPresenterDisplayHash } from '@/core/routing/router'
import { routeHasFlag } from '@/core/routing/routes'
import { useMemoryStorage } from '../../support/memoryStorage'

// The session guard runs on every navigation and needs the store registry.
beforeEach(() => {
  useMemoryStorage()
  setActivePinia(createPinia())
})

describe('router', () => {
  it('keeps routes in the hash after the page path', async () => {
    window.history.replaceState(null, '', '/index.html?x=1')
    const router = createAppRouter(createWebHashHistory())
    await router.push({ name: 'login' })
    expect(window.location.pathname).toBe('/index.html')
    expect(window.location.search).toBe('?x=1')
    expect(window.location.hash).toBe('#/login')
    expect(router.currentRoute.value.meta.requiresGuest).toBe(true)
  })

  it('scrolls to the top after every navigation and restores no position', async () => {
    const scrollTo = vi.spyOn(window, 'scrollTo').mockImplementation(() => {})
    const router = createAppRouter(createMemoryHistory())
    await router.push('/login?a=1')
    await router.push('/login?a=2')
    router.back()
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe('/login?a=1'))
    await vi.waitFor(() => expect(scrollTo).toHaveBeenCalledTimes(3))
    for (const [options] of scrollTo.mock.calls) expect(options).toMatchObject({ top: 0, left: 0 })
  })

  it('applies a parent record\'s flags to its children', async () => {
    const Empty = { render: () => null }
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/', component: Empty, meta: { requiresAuth: true }, children: [{ path: 'bible', component: Empty, meta: { offlineReady: true } }] },
        { path: '/open', component: Empty },
      ],
    })
    const bible = router.resolve('/bible')
    expect(routeHasFlag(bible, 'requiresAuth')).toBe(true)
    expect(routeHasFlag(bible, 'offlineReady')).toBe(true)
    expect(routeHasFlag(router.resolve('/open'), 'requiresAuth')).toBe(false)
  })
})

describe('isPresenterDisplayHash', () => {
  it.each([
    ['#/presenter-display', true],
    ['/presenter-display', true],
    ['#/presenter-display?monitor=1', true],
    ['#/presenter-displayed', false],
    ['#/presenter-display/extra', false],
    ['#/login', false],
    ['', false],
  ])('%j → %s', (hash, expected) => {
    expect(isPresenterDisplayHash(hash)).toBe(expected)
  })
})
