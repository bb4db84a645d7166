// The window-reload notices: taken from the host when the shell mounts and
// whenever the host says there is news, each shown once as a toast.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent } from 'vue'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'

const host = vi.hoisted(() => ({
  bridge: true,
  pending: [] as unknown[],
  listeners: new Map<string, Set<(payload: unknown) => void>>(),
  invoke: vi.fn(),
}))
vi.mock('@/core/native', () => ({
  hasNativeBridge: () => host.bridge,
  invoke: host.invoke,
  listen: (event: string, handler: (payload: unknown) => void) => {
    if (!host.listeners.has(event)) host.listeners.set(event, new Set())
    host.listeners.get(event)!.add(handler)
    return () => host.listeners.get(event)!.delete(handler)
  },
}))

const { useWindowRecovery, reloadNoticeText, WINDOW_RELOADED_EVENT } = await import('@/shell/useWindowRecovery')
const { createToastQueue } = await import('@/shell/useOToast')
const toastModule = await import('@/shell/useOToast')

let queue = createToastQueue()
let shown: { title: string; description?: string }[] = []
let wrapper: VueWrapper | null = null

// The host: notices wait until taken, each taken once.
function hostReloads(label: string, reason: string): void {
  host.pending.push({ label, reason })
  for (const listener of host.listeners.get(WINDOW_RELOADED_EVENT) ?? []) listener({ label, reason })
}

function mountShell(): VueWrapper {
  wrapper = mount(defineComponent({ setup: () => useWindowRecovery(), render: () => null }))
  return wrapper
}

beforeEach(() => {
  host.bridge = true
  host.pending = []
  host.listeners.clear()
  host.invoke.mockReset()
  host.invoke.mockImplementation(async (command: string) => {
    if (command !== 'take_window_notices') throw 'Command ' + command + ' not found'
    return host.pending.splice(0)
  })
  queue = createToastQueue()
  shown = []
  vi.spyOn(toastModule, 'useOToast').mockReturnValue({
    ...queue,
    warning: (title: string, description?: string) => (shown.push({ title, description }), queue.warning(title, description)),
  })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.restoreAllMocks()
})

describe('useWindowRecovery', () => {
  it('shows a reload that happened before the page could listen (its own window), once', async () => {
    hostReloads('main', 'crashed')
    mountShell()
    await flushPromises()
    expect(shown).toEqual([{ title: 'Orlavex was reloaded', description: "This window's page crashed. You are back where you were." }])
    // A second take finds nothing left.
    hostReloads('presenter', 'out-of-memory')
    await flushPromises()
    expect(shown.map((t) => t.title)).toEqual(['Orlavex was reloaded', 'The presenter window was reloaded'])
    expect(shown[1]!.description).toBe('Its page ran out of memory. It shows the current slide again.')
  })

  it('stops listening when the shell goes, and does nothing outside the host or with an older host', async () => {
    mountShell()
    await flushPromises()
    wrapper!.unmount()
    wrapper = null
    hostReloads('presenter', 'crashed')
    await flushPromises()
    expect(shown).toEqual([])

    host.bridge = false
    mountShell()
    await flushPromises()
    expect(host.invoke).toHaveBeenCalledTimes(1) // only the first mount asked
    wrapper!.unmount()

    host.bridge = true
    host.invoke.mockRejectedValue('Command take_window_notices not found')
    mountShell()
    await flushPromises()
    expect(shown).toEqual([])
  })

  it.each([
    [{ label: 'presenter', reason: 'crashed' }, 'The presenter window was reloaded', 'Its page crashed. It shows the current slide again.'],
    [{ label: 'main', reason: 'ended' }, 'Orlavex was reloaded', "This window's page stopped. You are back where you were."],
    [{ label: 'other', reason: 'whatever' }, 'A window was reloaded', 'Its page stopped.'],
  ])('words the notice %j', (notice, title, description) => {
    expect(reloadNoticeText(notice)).toEqual({ title, description })
  })
})
