// The window's one client of the server's realtime hub, on which the members
// of a reading plan share live events (the presenter's current verse among
// them). One connection per window, opened on first need; after an automatic
// reconnect every plan joined before is joined again, because the server
// forgets a connection's groups when it drops.
import { HubConnectionBuilder, HubConnectionState, LogLevel } from '@microsoft/signalr'
import { apiBaseUrl } from '../config'
import { tokenStore } from '../session/tokenStore'

export const HUB_PATH = '/hubs/collaboration'
/** Waits before each automatic reconnect attempt; after the last failure the connection stays closed. */
export const RECONNECT_DELAYS_MS = [0, 2000, 5000, 10000, 30000] as const
export const SERVER_EVENTS = ['UserJoined', 'UserLeft', 'ProgressUpdated', 'AnnotationReceived', 'PresenterVerseChanged'] as const

export type PlanHubEventType = (typeof SERVER_EVENTS)[number]
export type PlanHubEvent = { type: PlanHubEventType } & Record<string, unknown>
export type PlanHubHandler = (event: PlanHubEvent) => void

/** The part of a hub connection this client uses. */
export interface HubConnectionLike {
  readonly state: string
  start(): Promise<void>
  stop(): Promise<void>
  invoke(method: string, ...args: unknown[]): Promise<unknown>
  on(method: string, handler: (...args: unknown[]) => void): void
  onreconnected(callback: (connectionId?: string) => void): void
}

export type ConnectionFactory = (url: string, accessToken: () => string) => HubConnectionLike

export const CONNECTED: string = HubConnectionState.Connected
export const RECONNECTING: string = HubConnectionState.Reconnecting

function signalRConnection(url: string, accessToken: () => string): HubConnectionLike {
  return new HubConnectionBuilder()
    // Asked for on every negotiation, connect and reconnect, so a refreshed token is used.
    .withUrl(url, { accessTokenFactory: accessToken })
    .withAutomaticReconnect([...RECONNECT_DELAYS_MS])
    .configureLogging(LogLevel.Warning)
    .build()
}

export function toPlanHubEvent(type: PlanHubEventType, argument: unknown): PlanHubEvent {
  const fields = typeof argument === 'object' && argument !== null ? (argument as Record<string, unknown>) : {}
  return { type, ...fields } as PlanHubEvent
}

export interface PlanHubClientOptions {
  url?: string
  accessToken?: () => string
  createConnection?: ConnectionFactory
}

export function createPlanHubClient(options: PlanHubClientOptions = {}) {
  const url = options.url ?? `${apiBaseUrl}${HUB_PATH}`
  // Signed out, the factory gives an empty string and the client sends no credentials.
  const accessToken = options.accessToken ?? (() => tokenStore.getAccess() ?? '')
  const createConnection = options.createConnection ?? signalRConnection

  let connection: HubConnectionLike | null = null
  let starting: Promise<void> | null = null
  const handlers = new Set<PlanHubHandler>()
  const joinedPlans = new Set<string>()

  function emit(event: PlanHubEvent): void {
    for (const handler of [...handlers]) handler(event)
  }

  function on(handler: PlanHubHandler): () => void {
    handlers.add(handler)
    return () => handlers.delete(handler)
  }

  async function startFresh(): Promise<void> {
    if (connection) {
      const old = connection
      connection = null
      await old.stop().catch(() => {})
    }
    const fresh = createConnection(url, accessToken)
    for (const name of SERVER_EVENTS) fresh.on(name, (argument) => emit(toPlanHubEvent(name, argument)))
    connection = fresh
    await fresh.start()
    fresh.onreconnected(() => {
      for (const planId of joinedPlans) void fresh.invoke('JoinPlan', planId).catch(() => {})
    })
    // The server only relays what a connection sends to plans it joined, and a
    // plan counted as joined is never joined again by ensurePlanConnection: so
    // a replacement connection joins them all before anything is sent on it.
    await Promise.all([...joinedPlans].map((planId) => fresh.invoke('JoinPlan', planId).catch(() => {})))
  }

  async function connect(): Promise<void> {
    if (connection && connection.state === CONNECTED) return
    // Stopping a connection in the middle of its automatic reconnect would
    // throw that reconnect away; the caller fails now and the next call finds
    // it connected (or given up, and then replaced).
    if (connection && connection.state === RECONNECTING && !starting) {
      throw new Error('The realtime connection is reconnecting.')
    }
    // Overlapping calls share one start instead of stopping each other's connection.
    starting ??= startFresh().finally(() => {
      starting = null
    })
    return starting
  }

  async function disconnect(): Promise<void> {
    joinedPlans.clear()
    const old = connection
    connection = null
    if (old) await old.stop()
  }

  async function joinPlan(planId: string): Promise<void> {
    await connect()
    joinedPlans.add(planId)
    await connection!.invoke('JoinPlan', planId)
  }

  async function leavePlan(planId: string): Promise<void> {
    if (!connection) return
    joinedPlans.delete(planId)
    await connection.invoke('LeavePlan', planId)
  }

  async function ensurePlanConnection(planId: string): Promise<void> {
    await connect()
    if (!joinedPlans.has(planId)) await joinPlan(planId)
  }

  async function pushPresenterVerse(planId: string, verseRef: string): Promise<void> {
    await ensurePlanConnection(planId)
    await connection!.invoke('PushPresenterVerse', planId, verseRef)
  }

  async function broadcastProgress(planId: string, progress: unknown): Promise<void> {
    await ensurePlanConnection(planId)
    await connection!.invoke('BroadcastProgress', planId, progress)
  }

  async function broadcastAnnotation(planId: string, first: unknown, second: unknown): Promise<void> {
    await ensurePlanConnection(planId)
    await connection!.invoke('BroadcastAnnotation', planId, first, second)
  }

  return {
    connect,
    disconnect,
    joinPlan,
    leavePlan,
    ensurePlanConnection,
    pushPresenterVerse,
    broadcastProgress,
    broadcastAnnotation,
    on,
    emit,
    /** The plans joined on this client; read-only view for callers and tests. */
    joinedPlans: (): ReadonlySet<string> => joinedPlans,
  }
}

export type PlanHubClient = ReturnType<typeof createPlanHubClient>

/** The window's client; the presenter store is its only user. */
export const planHubClient: PlanHubClient = createPlanHubClient()
