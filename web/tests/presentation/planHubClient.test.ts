import { describe, expect, it, vi } from 'vitest'
import { createPlanHubClient, type HubConnectionLike } from '@/core/realtime/planHubClient'

/** A hub connection that records invocations and lets a test play the server. */
class FakeConnection implements HubConnectionLike {
  state = 'Disconnected'
  calls: unknown[][] = []
  handlers = new Map<string, (...args: unknown[]) => void>()
  reconnected: (() => void)[] = []
  constructor(public token: string) {}
  async start() {
    this.state = 'Connected'
  }
  async stop() {
    this.state = 'Disconnected'
  }
  async invoke(method: string, ...args: unknown[]) {
    this.calls.push([method, ...args])
    return null
  }
  on(method: string, handler: (...args: unknown[]) => void) {
    this.handlers.set(method, handler)
  }
  onreconnected(callback: () => void) {
    this.reconnected.push(callback)
  }
  /** The server dropped us and the client's automatic reconnect succeeded. */
  reconnect() {
    for (const callback of this.reconnected) callback()
  }
}

function client(token = 'access-1') {
  const connections: FakeConnection[] = []
  const hub = createPlanHubClient({
    url: 'http://127.0.0.1:5080/hubs/collaboration',
    accessToken: () => token,
    createConnection: (_url, accessToken) => {
      const connection = new FakeConnection(accessToken())
      connections.push(connection)
      return connection
    },
  })
  return { hub, connections }
}

describe('PlanHubClient', () => {
  it('joins a plan on its first push and only pushes afterwards', async () => {
    const { hub, connections } = client()
    await hub.pushPresenterVerse('P', 'John.3.16')
    await hub.pushPresenterVerse('P', 'John.3.17')
    expect(connections).toHaveLength(1)
    expect(connections[0].calls).toEqual([
      ['JoinPlan', 'P'],
      ['PushPresenterVerse', 'P', 'John.3.16'],
      ['PushPresenterVerse', 'P', 'John.3.17'],
    ])
  })

  it('joins every joined plan again after an automatic reconnect', async () => {
    const { hub, connections } = client()
    await hub.joinPlan('P')
    await hub.joinPlan('Q')
    connections[0].calls = []
    connections[0].reconnect()
    expect(connections[0].calls).toEqual([
      ['JoinPlan', 'P'],
      ['JoinPlan', 'Q'],
    ])
  })

  it('replaces a connection the client gave up on and joins its plans there before pushing', async () => {
    const { hub, connections } = client()
    await hub.joinPlan('P')
    connections[0].state = 'Disconnected'
    await hub.pushPresenterVerse('P', 'John.3.16')
    expect(connections).toHaveLength(2)
    expect(connections[1].calls).toEqual([
      ['JoinPlan', 'P'],
      ['PushPresenterVerse', 'P', 'John.3.16'],
    ])
  })

  it('leaves a connection in the middle of its automatic reconnect alone', async () => {
    const { hub, connections } = client()
    await hub.joinPlan('P')
    connections[0].state = 'Reconnecting'
    await expect(hub.pushPresenterVerse('P', 'John.3.16')).rejects.toThrow('reconnecting')
    expect(connections).toHaveLength(1)
    expect(connections[0].state).toBe('Reconnecting')
  })

  it('shares one start between overlapping calls', async () => {
    const { hub, connections } = client()
    await Promise.all([hub.connect(), hub.connect(), hub.pushPresenterVerse('P', 'John.1.1')])
    expect(connections).toHaveLength(1)
  })

  it('passes server events to every subscriber as a typed record, until unsubscribed', async () => {
    const { hub, connections } = client()
    await hub.connect()
    const first = vi.fn()
    const second = vi.fn()
    const stop = hub.on(first)
    hub.on(second)
    connections[0].handlers.get('UserJoined')!({ displayName: 'Ruth' })
    stop()
    connections[0].handlers.get('PresenterVerseChanged')!({ verseRef: 'John.3.16', type: 'sneaky' })
    expect(first.mock.calls).toEqual([[{ type: 'UserJoined', displayName: 'Ruth' }]])
    expect(second).toHaveBeenLastCalledWith({ type: 'sneaky', verseRef: 'John.3.16' })
  })

  it('does nothing when leaving before any connection exists', async () => {
    const { hub, connections } = client()
    await hub.leavePlan('P')
    expect(connections).toHaveLength(0)
    expect([...hub.joinedPlans()]).toEqual([])
  })

  it('connects with an empty token when signed out', async () => {
    const { hub, connections } = client('')
    await hub.connect()
    expect(connections[0].token).toBe('')
  })
})
