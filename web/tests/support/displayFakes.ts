import { vi } from 'vitest'
import { HOST_UNAVAILABLE_MESSAGE, HostError, toHostError } from '@/core/hostError'

/** Broadcast channels of one test: every post reaches every other open channel of the same name, at once. */
export class FakeBroadcastChannel {
  static open: FakeBroadcastChannel[] = []
  /** Everything posted on any channel, in order, with the channel that posted it. */
  static posted: { from: FakeBroadcastChannel; data: unknown }[] = []
  listeners = new Set<(event: MessageEvent) => void>()
  closed = false
  constructor(public name: string) {
    FakeBroadcastChannel.open.push(this)
  }
  postMessage(data: unknown) {
    const copy = structuredClone(data)
    FakeBroadcastChannel.posted.push({ from: this, data: copy })
    for (const other of FakeBroadcastChannel.open) {
      if (other !== this && !other.closed && other.name === this.name) other.deliver(copy)
    }
  }
  deliver(data: unknown) {
    for (const listener of [...this.listeners]) listener({ data } as MessageEvent)
  }
  addEventListener(_type: string, listener: (event: MessageEvent) => void) {
    this.listeners.add(listener)
  }
  removeEventListener(_type: string, listener: (event: MessageEvent) => void) {
    this.listeners.delete(listener)
  }
  close() {
    this.closed = true
  }
  static reset() {
    FakeBroadcastChannel.open = []
    FakeBroadcastChannel.posted = []
  }
  /** A page of its own on the channel, as another tab would be. */
  static otherTab(name = 'orlavex:presenter-display') {
    return new FakeBroadcastChannel(name)
  }
}

export function installFakeBroadcastChannel() {
  FakeBroadcastChannel.reset()
  vi.stubGlobal('BroadcastChannel', FakeBroadcastChannel)
}

/** A stand-in for the host's bridge: records commands and emits, lets a test fire native events. */
export function createFakeHost() {
  const listeners = new Map<string, Set<(payload: unknown) => void>>()
  const host = {
    isNative: false,
    invoke: vi.fn(async (_command: string, _args?: Record<string, unknown>): Promise<unknown> => null),
    emitted: [] as { event: string; payload: unknown; target?: string }[],
    minimiseWatchers: new Set<() => void>(),
    listen(event: string, handler: (payload: unknown) => void) {
      if (!listeners.has(event)) listeners.set(event, new Set())
      listeners.get(event)!.add(handler)
      return () => listeners.get(event)?.delete(handler)
    },
    emit(event: string, payload?: unknown, target?: string) {
      host.emitted.push({ event, payload: structuredClone(payload), target })
      return Promise.resolve()
    },
    fire(event: string, payload: unknown) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload)
    },
    listenerCount(event: string) {
      return listeners.get(event)?.size ?? 0
    },
    watchWindowMinimised(handler: () => void) {
      host.minimiseWatchers.add(handler)
      return Promise.resolve(() => host.minimiseWatchers.delete(handler))
    },
    minimise() {
      for (const handler of [...host.minimiseWatchers]) handler()
    },
  }
  return host
}
export type FakeHost = ReturnType<typeof createFakeHost>

/** The host the mocked native module and platform flags of a test file talk to. */
export let fakeHost: FakeHost = createFakeHost()
export function resetFakeHost(isNative: boolean): FakeHost {
  fakeHost = createFakeHost()
  fakeHost.isNative = isNative
  return fakeHost
}

/** Factories for vi.mock of the native module and the platform flags, both backed by `fakeHost`. */
export const nativeModuleMock = () => ({
  HostError,
  HOST_UNAVAILABLE_MESSAGE,
  hasNativeBridge: () => fakeHost.isNative,
  // As the real module does: whatever the host rejects with becomes a HostError.
  invoke: (command: string, args?: Record<string, unknown>) =>
    fakeHost.invoke(command, args).catch((reason: unknown) => {
      throw toHostError(reason, command)
    }),
  listen: (event: string, handler: (payload: unknown) => void) => fakeHost.listen(event, handler),
  emit: (event: string, payload?: unknown, target?: string) => fakeHost.emit(event, payload, target),
  watchWindowMinimised: (handler: () => void) => fakeHost.watchWindowMinimised(handler),
})
export const platformModuleMock = () => ({
  get isNativeShell() {
    return fakeHost.isNative
  },
  isMacPlatform: false,
  isWindowsPlatform: false,
  modifierKeyLabel: 'Ctrl',
})
