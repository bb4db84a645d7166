// Helpers for the presenter-window end-to-end tests: the three monitors of
// run-native-e2e.sh, the open command, where the presenter window stands, an
// operator signed in from this device's copy, and what the projector shows.
import { copyFileSync, mkdirSync, readFileSync, readdirSync } from 'node:fs'
import path from 'node:path'
import { IDENTIFIER, makeDataHome, startHost, removeDataHome } from './native-host.mjs'
import { PAGE_HELPERS } from './page.mjs'
import { sharedBibleDb } from '../../../web/e2e/support/app.mjs'

export const MONITORS = JSON.parse(process.env.ORLAVEX_E2E_MONITORS ?? '[]')
export const CLOSED = 'orlavex:presenter-display-closed'

// Counts the closed events the main page hears.
export const COUNT_CLOSED = `
  window.__closedEvents = []
  window.__ORLAVEX_INTERNALS__.listen('${CLOSED}', (payload) => window.__closedEvents.push(payload))`

export const open = (monitorIndex) => `return window.__ORLAVEX_INTERNALS__.invoke('open_presenter_window',
  { url: '/#/presenter-display', monitorIndex: ${JSON.stringify(monitorIndex)} })`

export const presenterOf = (windows) => windows.find((w) => w.label === 'presenter')

// The presenter window, once the window manager has put it full screen on
// `monitor`.
export async function placedOn(host, monitor) {
  const windows = await host.waitForWindows((list) => {
    const p = presenterOf(list)
    return p?.fullscreen && p.screen && p.screen.x === monitor.x && p.screen.y === monitor.y &&
      p.screen.width === monitor.width && p.screen.height === monitor.height
  }, `the presenter window full screen on ${monitor.output}`)
  return presenterOf(windows)
}

export async function withHost(run) {
  const dataHome = makeDataHome()
  const host = await startHost({ dataHome })
  try {
    await run(host)
  } finally {
    await host.stop()
    removeDataHome(dataHome)
  }
}

const OPERATOR = {
  id: '5d0c7a4e-8b1f-4f2a-9c3e-1a6b7d8e9f01',
  email: 'operator@example.org',
  displayName: 'Sam Operator',
  role: 'Presenter',
  createdAt: '2024-01-07T09:00:00Z',
  isActive: true,
  isEmailVerified: true,
  churchId: null,
}

// Runs in the control page: its buttons by their text.
export const CONTROL = `${PAGE_HELPERS}
  const buttonNamed = (name) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === name)
  const press = async (name) => (await waitFor(() => { const b = buttonNamed(name); return b && !b.disabled && b }, name)).click()
`
// Runs in the presenter page: what the congregation sees.
export const shown = (ref) => `const root = document.querySelector('#presenter-display-root')
  return root?.dataset.displayState === 'slide' && root.dataset.currentRef === '${ref}' &&
    document.querySelector('[data-slide-ref="${ref}"] [data-presenter-slide-text]')?.textContent`

/**
 * A host with `user` signed in from this device's copy (no server to reach)
 * on `route`, once its heading reads `heading`. `bibles` fill the local verse
 * store; `storage` holds further local-storage entries (key to value).
 */
export async function withSignedIn(run, { user, route, heading, bibles = [], storage = {} }) {
  const dataHome = makeDataHome()
  if (bibles.length > 0) {
    const versesDb = await sharedBibleDb(bibles)
    mkdirSync(path.join(dataHome, IDENTIFIER), { recursive: true })
    copyFileSync(versesDb, path.join(dataHome, IDENTIFIER, 'orlavex_local.db'))
  }
  const host = await startHost({ dataHome })
  try {
    await host.waitFor(`return location.hash.startsWith('#/login') && !!document.querySelector('#login-email')`, { timeoutMs: 30000 })
    await host.eval(`
      await window.__ORLAVEX_INTERNALS__.invoke('set_stored_refresh_token', { token: 'refresh-from-last-week' })
      localStorage.setItem('orlavex:session', '1')
      localStorage.setItem('orlavex:offline-user', JSON.stringify({
        schemaVersion: 1, cachedAt: '2024-05-01T08:00:00Z', user: ${JSON.stringify(user)} }))
      for (const [key, value] of Object.entries(${JSON.stringify(storage)})) localStorage.setItem(key, value)
      history.replaceState(null, '', '#${route}')
      window.__oldPage = true
      setTimeout(() => location.reload(), 0)
      return true`)
    await host.waitFor(`return !window.__oldPage && document.querySelector('h1')?.textContent.trim() === ${JSON.stringify(heading)}`,
      { timeoutMs: 30000 })
    await run(host)
  } finally {
    await host.stop()
    removeDataHome(dataHome)
  }
}

/** A host whose local verse store holds the KJV, with an operator on the Presenter screen. */
export const withOperator = (run) =>
  withSignedIn(run, { user: OPERATOR, route: '/presenter', heading: 'Presenter', bibles: ['KJV'] })

/** Script for the control view: John 3 from the local store, then the monitor at `monitorIndex`. */
export const chooseJohn3 = (monitorIndex) => `${CONTROL}
  const john = await waitFor(() => [...document.querySelectorAll('.scripture-library__row')]
    .find((row) => /^\\s*John\\s*21 ch\\s*$/.test(row.textContent)), 'John in the library')
  john.click()
  ;(await waitFor(() => document.querySelector('button[aria-label="Chapter 3"]'), 'chapter 3')).click()
  await waitFor(() => document.body.textContent.includes('36 verses · tap to jump'), 'John 3 loaded')
  ;(await waitFor(() => document.querySelector('button[data-monitor-index="${monitorIndex}"]'), 'monitor')).click()
`

/** The web page processes the host started, by process id (the host's direct children). */
export function webProcessesOf(hostPid) {
  const found = []
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      if (parent === hostPid && readFileSync(`/proc/${entry}/comm`, 'utf8').startsWith('WebKitWebProces')) found.push(Number(entry))
    } catch {
      // gone meanwhile
    }
  }
  return found
}
