import { afterEach, describe, expect, it, vi } from 'vitest'
import { usePlansStore } from '@/core/stores/plansStore'
import type { ReadingPlan } from '@/core/http/serverRecords'
import type { Handler, Reply } from '../../support/fakeTransport'
import { goOffline, manualClock, restStoreSetup } from '../../support/restStores'

afterEach(() => {
  vi.useRealTimers()
})

function plan(id: string, fields: Partial<ReadingPlan> = {}): ReadingPlan {
  return {
    id,
    title: `Plan ${id}`,
    description: null,
    status: 'Draft',
    isPublic: false,
    createdBy: 'u1',
    createdAt: '2024-06-01T00:00:00Z',
    days: [],
    participants: [],
    ...fields,
  }
}

function server(handler: Handler) {
  const transport = restStoreSetup(handler)
  return { transport, listLoads: () => transport.requests.filter((r) => r.method === 'GET' && r.path === '/api/plans').length }
}

describe('store "plans"', () => {
  it('keeps the list five minutes, and filters active and draft plans', async () => {
    const clock = manualClock()
    const s = server(() => ({ status: 200, data: [plan('a', { status: 'Active' }), plan('b'), plan('c', { status: 'Archived' })] }))
    const plans = usePlansStore()
    await plans.fetchMyPlans()
    clock.advance(299_000)
    await plans.fetchMyPlans()
    expect(s.listLoads()).toBe(1)
    clock.advance(1_000)
    await plans.fetchMyPlans()
    expect(s.listLoads()).toBe(2)
    expect(plans.activePlans.map((p) => p.id)).toEqual(['a'])
    expect(plans.draftPlans.map((p) => p.id)).toEqual(['b'])
  })

  it('asks the server even offline, and says so when it cannot be reached', async () => {
    const s = server(() => 'network-error')
    const plans = usePlansStore()
    goOffline()
    await plans.fetchMyPlans()
    expect(s.listLoads()).toBe(1)
    expect(plans.listError).toBe('Failed to load reading plans.')
  })

  it('shows the cached copy of a plan at once and keeps it when the fresh load fails', async () => {
    let release!: (reply: Reply) => void
    const s = server((request) => {
      if (request.path === '/api/plans') return { status: 200, data: [plan('a'), plan('b')] }
      return new Promise<Reply>((resolve) => (release = resolve))
    })
    const plans = usePlansStore()
    await plans.fetchMyPlans()
    const load = plans.fetchPlan('b')
    expect(plans.activePlan?.id).toBe('b')
    await vi.waitFor(() => expect(s.transport.requests).toHaveLength(2))
    release({ status: 503 })
    await load
    expect(plans.activePlan?.title).toBe('Plan b')
    expect(plans.planError).toBe('Could not refresh this plan. Showing the last loaded version.')

    const unknown = plans.fetchPlan('z')
    expect(plans.activePlan).toBeNull()
    await vi.waitFor(() => expect(s.transport.requests).toHaveLength(3))
    release({ status: 404 })
    await unknown
    expect(plans.planError).toBe('Failed to load plan.')
  })

  it('keeps the errors of the list, the open plan and the writes apart, and a list load clears its own', async () => {
    const clock = manualClock()
    let listFails = false
    const s = server((request) => {
      if (request.method === 'GET' && request.path === '/api/plans') return listFails ? { status: 503 } : { status: 200, data: [plan('a', { status: 'Active' })] }
      if (request.path === '/api/plans/a/days') return { status: 409, data: { title: 'Conflict', description: 'The next day of this plan is day 2.' } }
      if (request.path === '/api/plans/a') return { status: 500 }
      return { status: 404 }
    })
    const plans = usePlansStore()
    await plans.fetchMyPlans()
    await plans.fetchPlan('a')
    await expect(plans.addDay('a', { dayNumber: 1, title: 'Again', verseRefs: ['JHN.1.1'] })).rejects.toBeTruthy()
    expect(plans.saveError).toBe('The next day of this plan is day 2.')
    expect(plans.planError).toBe('Could not refresh this plan. Showing the last loaded version.')
    // Back on the list a minute later: still fresh, and nothing of the plan screen stands in its way.
    clock.advance(60_000)
    await plans.fetchMyPlans()
    expect(s.listLoads()).toBe(1)
    expect(plans.listError).toBeNull()

    // A failed forced reload leaves its error; the next visit loads again, inside the five minutes, and clears it.
    listFails = true
    await plans.fetchMyPlans(true)
    expect(plans.listError).toBe('Failed to load reading plans.')
    expect(plans.plans.map((p) => p.id)).toEqual(['a'])
    listFails = false
    clock.advance(1_000)
    await plans.fetchMyPlans()
    expect(s.listLoads()).toBe(3)
    expect(plans.listError).toBeNull()
  })

  it('merges returned plans: in place when known, first when new', async () => {
    server((request) => {
      if (request.method === 'GET' && request.path === '/api/plans') return { status: 200, data: [plan('a'), plan('b')] }
      if (request.path === '/api/plans/b/publish') return { status: 200, data: plan('b', { status: 'Active' }) }
      if (request.method === 'POST' && request.path === '/api/plans') return { status: 201, data: plan('n', request.body as Partial<ReadingPlan>) }
      if (request.method === 'GET' && request.path === '/api/plans/c') return { status: 200, data: plan('c') }
      return { status: 404 }
    })
    const plans = usePlansStore()
    await plans.fetchMyPlans()
    await plans.publish('b')
    expect(plans.plans.map((p) => [p.id, p.status])).toEqual([['a', 'Draft'], ['b', 'Active']])
    expect(plans.activePlan?.id).toBe('b')
    await plans.create({ title: 'Advent', description: null, isPublic: true })
    expect(plans.plans.map((p) => p.id)).toEqual(['n', 'a', 'b'])
    expect(plans.activePlan?.title).toBe('Advent')
    await plans.fetchPlan('c')
    expect(plans.plans.map((p) => p.id)).toEqual(['c', 'n', 'a', 'b'])
  })

  it.each<[string, Reply, string]>([
    ['the description', { status: 400, data: { title: 'Invalid', description: 'A plan needs a title.' } }, 'A plan needs a title.'],
    ['the title', { status: 400, data: { title: 'Invalid plan' } }, 'Invalid plan'],
    ['a fixed sentence', { status: 500 }, 'Failed to create reading plan.'],
  ])('reports a refused creation with %s', async (_case, reply, message) => {
    server(() => reply)
    const plans = usePlansStore()
    await expect(plans.create({ title: '', description: null, isPublic: false })).rejects.toBeTruthy()
    expect(plans.saveError).toBe(message)
    expect(plans.isSaving).toBe(false)
  })

  it('reloads the list after joining and the active plan after progress; removal forgets the plan', async () => {
    const s = server((request) => {
      if (request.method === 'GET' && request.path === '/api/plans') return { status: 200, data: [plan('a'), plan('b')] }
      if (request.method === 'GET') return { status: 200, data: plan('a', { participants: [{ userId: 'u1', currentDay: 2, joinedAt: '' }] }) }
      return { status: 204 }
    })
    const plans = usePlansStore()
    await plans.fetchMyPlans()
    await plans.join('b')
    expect(s.listLoads()).toBe(2)
    await plans.fetchPlan('a')
    await plans.recordProgress('a', 2)
    expect(s.transport.to('/api/plans/a/progress')[0].body).toEqual({ dayNumber: 2 })
    expect(s.transport.to('/api/plans/a').filter((r) => r.method === 'GET')).toHaveLength(2)
    await plans.remove('a')
    expect(plans.plans.map((p) => p.id)).toEqual(['b'])
    expect(plans.activePlan).toBeNull()
  })

  it('passes failures of join, progress and removal on without a message', async () => {
    server(() => ({ status: 403, data: { description: 'Not yours.' } }))
    const plans = usePlansStore()
    for (const write of [() => plans.join('a'), () => plans.recordProgress('a', 1), () => plans.remove('a')]) {
      await expect(write()).rejects.toBeTruthy()
      expect([plans.listError, plans.planError, plans.saveError]).toEqual([null, null, null])
    }
  })
})
