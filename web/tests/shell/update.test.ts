import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createMemoryHistory, createRouter } from 'vue-router'
import { useMemoryStorage } from '../support/memoryStorage'

// The host as the update flow sees it: a switch for "inside the native
// host", the command calls, and the channel the install streams progress on.
const host = vi.hoisted(() => ({
  isNative: true,
  invoke: null as unknown as import('vitest').Mock,
  channel: null as null | ((message: unknown) => void),
}))
vi.mock('@/core/platform', () => ({
  get isNativeShell() {
    return host.isNative
  },
  isMacPlatform: false,
  isWindowsPlatform: false,
  modifierKeyLabel: 'Ctrl',
}))
vi.mock('@/core/native', async () => {
  const { toHostError } = await import('@/core/hostError')
  return {
  hasNativeBridge: () => host.isNative,
  // As the real bridge module does, every rejection reaches the store as one kind of error.
  invoke: (command: string, args?: Record<string, unknown>) =>
    Promise.resolve(host.invoke(command, args)).catch((reason: unknown) => {
      throw toHostError(reason, command)
    }),
  listen: () => () => {},
  emit: () => Promise.resolve(),
  createChannel: (onMessage: (message: unknown) => void) => {
    host.channel = onMessage
    return { id: 7, close: () => {} }
  },
  }
})
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }))
vi.mock('@/shell/useOToast', () => ({ useOToast: () => toast }))

const { buttonAccessibleName, buttonLabel, buttonTooltip, downloadPercent, stripWidth } = await import('@/shell/update/updateProgress')
const { useUpdateStore, UPDATE_CHECK_INTERVAL_MS } = await import('@/shell/update/updateStore')
const { default: OUpdateButton } = await import('@/shell/update/OUpdateButton.vue')
const { UPDATE_RETURN_ROUTE_KEY } = await import('@/core/routing/updateReturnRoute')

let wrapper: VueWrapper | null = null

beforeEach(() => {
  useMemoryStorage()
  host.isNative = true
  host.invoke = vi.fn()
  host.channel = null
  toast.success.mockReset()
  toast.error.mockReset()
  setActivePinia(createPinia())
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('what the button shows', () => {
  it('never reads 100% while downloading, and has no percentage without a usable total', () => {
    expect(downloadPercent(995, 1000)).toBe(99)
    expect(downloadPercent(1000, 1000)).toBe(99)
    expect(downloadPercent(2000, 1000)).toBe(99)
    expect(downloadPercent(504, 1000)).toBe(50)
    expect(downloadPercent(10, null)).toBeNull()
    expect(downloadPercent(10, 0)).toBeNull()
    expect(stripWidth(null)).toBe('28%')
  })

  it.each([
    ['idle', null, 'Update'],
    ['checking', null, 'Checking'],
    ['downloading', null, 'Downloading'],
    ['downloading', 0, 'Downloading'],
    ['downloading', 42, '42%'],
    ['installing', 99, 'Installing'],
    ['restarting', null, 'Restarting'],
  ] as const)('in phase %s with percentage %s the label reads %s', (phase, percent, label) => {
    expect(buttonLabel(phase, percent)).toBe(label)
  })

  it('names the run, the offered version or the check', () => {
    expect(buttonTooltip(true, 42, true, '0.1.13')).toBe('Updating Orlavex 42')
    expect(buttonTooltip(true, null, true, '0.1.13')).toBe('Updating Orlavex')
    expect(buttonTooltip(false, null, true, '0.1.13')).toBe('Update to v0.1.13')
    expect(buttonTooltip(false, null, true, null)).toBe('Check for updates')
    expect(buttonTooltip(false, null, false, null)).toBe('Check for updates')
  })

  it.each([
    ['Update', 'Check for updates', 'Update — Check for updates'],
    ['Update', 'Update to v0.1.13', 'Update to v0.1.13'],
    ['42%', 'Updating Orlavex 42', 'Updating Orlavex 42'],
    ['Checking', 'Updating Orlavex', 'Checking — Updating Orlavex'],
    [null, 'Check for updates', 'Check for updates'],
  ] as const)('with the label %s and the tooltip %s the button is named %s', (label, tooltip, name) => {
    expect(buttonAccessibleName(label, tooltip)).toBe(name)
  })
})

describe('store "update"', () => {
  it('checks when polling starts and then every four hours, until it stops', async () => {
    vi.useFakeTimers()
    host.invoke.mockResolvedValue({ hasUpdate: true, currentVersion: '0.1.12', availableVersion: '0.1.13' })
    const update = useUpdateStore()
    update.startPolling()
    await flushPromises()
    expect(host.invoke).toHaveBeenCalledTimes(1)
    expect(host.invoke).toHaveBeenCalledWith('check_app_update', undefined)
    expect([update.hasUpdate, update.availableVersion]).toEqual([true, '0.1.13'])

    // A failed check is silent and keeps the last answer.
    host.invoke.mockRejectedValue('Update manifest request failed with status: 503')
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS - 1)
    expect(host.invoke).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(host.invoke).toHaveBeenCalledTimes(2)
    expect([update.hasUpdate, update.availableVersion]).toEqual([true, '0.1.13'])

    update.startPolling() // a second start replaces the timer, it does not add one
    update.stopPolling()
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS * 2)
    expect(host.invoke).toHaveBeenCalledTimes(3)
    update.clearUpdate()
    expect([update.hasUpdate, update.availableVersion]).toEqual([false, null])
  })

  it('never calls the host outside it', async () => {
    host.isNative = false
    const update = useUpdateStore()
    update.startPolling()
    await update.check()
    update.stopPolling()
    expect(host.invoke).not.toHaveBeenCalled()
  })
})

describe('OUpdateButton', () => {
  async function mountButton(at = '/settings?tab=profile') {
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [{ path: '/:any(.*)*', component: { render: () => null } }],
    })
    await router.push(at)
    wrapper = mount(OUpdateButton, { global: { plugins: [router] }, attachTo: document.body })
    await flushPromises()
    return wrapper
  }
  const button = () => wrapper!.find('[data-testid="update-button"]')
  const strip = () => wrapper!.find('[data-testid="update-strip"]')

  // An install call the test answers by hand, after sending progress itself.
  function pendingInstall() {
    let settle!: { resolve: (value: unknown) => void; reject: (reason: unknown) => void }
    host.invoke.mockImplementation(
      (command: string) =>
        new Promise((resolve, reject) => {
          expect(command).toBe('install_app_update')
          settle = { resolve, reject }
        }),
    )
    return () => settle
  }
  async function send(message: unknown) {
    host.channel!(message)
    await flushPromises()
  }

  it('is absent outside the native host', async () => {
    host.isNative = false
    await mountButton()
    expect(button().exists()).toBe(false)
  })

  it('offers a known newer release with the brand tint and the dot', async () => {
    await mountButton()
    expect(button().attributes('aria-label')).toBe('Update — Check for updates')
    expect(wrapper!.find('[data-testid="update-dot"]').exists()).toBe(false)
    const update = useUpdateStore()
    update.hasUpdate = true
    update.availableVersion = '0.1.13'
    await flushPromises()
    expect(button().attributes('aria-label')).toBe('Update to v0.1.13')
    expect(button().classes()).toContain('is-offering')
    expect(wrapper!.find('[data-testid="update-dot"]').exists()).toBe(true)
    expect(button().text()).toContain('Update')
  })

  it('runs the install with progress, saves the screen to come back to and ignores a second click', async () => {
    const settle = pendingInstall()
    await mountButton()
    await button().trigger('click')
    expect(button().text()).toContain('Checking')
    expect(localStorage.getItem(UPDATE_RETURN_ROUTE_KEY)).toBe('/settings?tab=profile')
    expect(host.invoke).toHaveBeenCalledWith('install_app_update', { onEvent: { id: 7, close: expect.any(Function) } })

    await send({ event: 'Started', data: { contentLength: 1000 } })
    expect(button().text()).toContain('Downloading')
    await send({ event: 'Progress', data: { chunkLength: 500 } })
    await send({ event: 'Progress', data: { chunkLength: 495 } })
    expect(button().text()).toContain('99%')
    expect(button().attributes('aria-label')).toBe('Updating Orlavex 99')
    expect(strip().attributes('style')).toContain('width: 99%')

    await button().trigger('click')
    expect(host.invoke).toHaveBeenCalledTimes(1)

    await send({ event: 'Installing' })
    expect(button().text()).toContain('Installing')
    await send({ event: 'Finished' })
    expect(button().text()).toContain('Restarting')

    // The host goes down; whatever the call says now is not shown.
    settle().reject('the page went away')
    await flushPromises()
    expect(toast.error).not.toHaveBeenCalled()
    expect(button().text()).toContain('Restarting')
  })

  it('shows an unknown download size as "Downloading" with a fixed strip', async () => {
    pendingInstall()
    await mountButton()
    await button().trigger('click')
    await send({ event: 'Started', data: { contentLength: null } })
    await send({ event: 'Progress', data: { chunkLength: 4096 } })
    expect(button().text()).toContain('Downloading')
    expect(strip().attributes('style')).toContain('width: 28%')
    expect(button().attributes('aria-label')).toBe('Downloading — Updating Orlavex')
  })

  it('reports a refused update and goes back to idle with the return route cleared', async () => {
    const settle = pendingInstall()
    await mountButton()
    await button().trigger('click')
    await send({ event: 'Started', data: { contentLength: 1000 } })
    await send({ event: 'Installing' })
    settle().reject("The update's signature does not match: the download was altered or damaged")
    await flushPromises()
    expect(toast.error).toHaveBeenCalledWith(
      'Update failed',
      "The update's signature does not match: the download was altered or damaged",
    )
    expect(localStorage.getItem(UPDATE_RETURN_ROUTE_KEY)).toBeNull()
    expect(button().text()).toContain('Update')
    expect(button().attributes('aria-busy')).toBeUndefined()
  })

  it.each([
    [{ status: 'notConfigured', currentVersion: '0.1.12', version: null }, 'error', 'Updates not configured',
      'Build Orlavex with a signed updater key to enable native updates.'],
    [{ status: 'upToDate', currentVersion: '0.1.12', version: null }, 'success', 'Already on the latest version',
      'Orlavex 0.1.12 is the most recent release.'],
  ] as const)('after the answer %o it says so and disappears', async (answer, kind, title, description) => {
    host.invoke.mockResolvedValue(answer)
    await mountButton()
    const update = useUpdateStore()
    update.hasUpdate = true
    update.availableVersion = '0.1.13'
    await button().trigger('click')
    await flushPromises()
    expect(toast[kind]).toHaveBeenCalledWith(title, description)
    expect(button().exists()).toBe(false)
    expect(update.hasUpdate).toBe(false)
    expect(localStorage.getItem(UPDATE_RETURN_ROUTE_KEY)).toBeNull()
  })

  it('comes back when the shell is shown again after an answered install', async () => {
    host.invoke.mockResolvedValue({ status: 'upToDate', currentVersion: '0.1.12', version: null })
    await mountButton()
    await button().trigger('click')
    await flushPromises()
    expect(button().exists()).toBe(false)
    useUpdateStore().startPolling()
    await flushPromises()
    expect(button().exists()).toBe(true)
    useUpdateStore().stopPolling()
  })
})

describe('the install run of store "update"', () => {
  it.each([
    ['the host\'s sentence as an error', new Error('The update package is signed as version 0.1.10, not as the 0.1.13 the manifest announces'),
      'The update package is signed as version 0.1.10, not as the 0.1.13 the manifest announces'],
    ['the host\'s sentence as a plain string', 'Download request failed with status: 404', 'Download request failed with status: 404'],
    ['nothing to read', null, 'The native host could not run "install_app_update".'],
    ['an empty string', '', 'The native host could not run "install_app_update".'],
  ])('reports a failure with %s', async (_name, failure, description) => {
    host.invoke.mockRejectedValue(failure)
    const update = useUpdateStore()
    await update.install('/bible')
    expect(toast.error).toHaveBeenCalledWith('Update failed', description)
    expect([update.running, update.phase, update.installAnswered]).toEqual([false, 'idle', false])
  })

  it('is not started twice, and not at all outside the native host', async () => {
    let answer!: (value: unknown) => void
    host.invoke.mockImplementation(() => new Promise((resolve) => (answer = resolve)))
    const update = useUpdateStore()
    const first = update.install('/bible')
    await update.install('/calendar')
    expect(host.invoke).toHaveBeenCalledTimes(1)
    expect(localStorage.getItem(UPDATE_RETURN_ROUTE_KEY)).toBe('/bible')
    answer({ status: 'upToDate', currentVersion: '0.1.12', version: null })
    await first
    expect(update.running).toBe(false)

    host.isNative = false
    setActivePinia(createPinia())
    await useUpdateStore().install('/bible')
    expect(host.invoke).toHaveBeenCalledTimes(1)
  })
})
