import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { apiClient } from '@/core/http/apiClient'
import type { ReadingPlan } from '@/core/http/serverRecords'
import { useAuthStore } from '@/core/stores/authStore'
import { usePlansStore } from '@/core/stores/plansStore'
import { useOToast } from '@/shell/useOToast'
import PlanDetailView from '@/views/plans/PlanDetailView.vue'
import PlansView from '@/views/plans/PlansView.vue'
import { fakeTransport, type Handler } from '../../support/fakeTransport'
import { useMemoryStorage, type MemoryStorage } from '../../support/memoryStorage'
import { shellRouter } from '../../support/shellRouter'
import { ALICE, BOB } from '../../support/users'

let wrapper: VueWrapper | null = null
let storage: MemoryStorage
let router: ReturnType<typeof shellRouter>

function plan(fields: Partial<ReadingPlan> & { dayCount?: number } = {}): ReadingPlan {
  const { dayCount = 5, ...rest } = fields
  return {
    id: 'p1',
    title: 'Gospel of John',
    description: 'Five days with John.',
    status: 'Active',
    isPublic: true,
    createdBy: ALICE.id,
    createdAt: '2024-06-01T08:00:00Z',
    days: Array.from({ length: dayCount }, (_, i) => ({ dayNumber: i + 1, title: `Day title ${i + 1}`, verseRefs: [`JHN.${i + 1}.1`] })),
    participants: [{ userId: ALICE.id, displayName: 'Alice Moreau', currentDay: 0, joinedAt: '2024-06-01T08:00:00Z' }],
    ...rest,
  }
}

const withBob = (currentDay: number, base = plan()) => ({
  ...base,
  // The server may spell ids in another case; the detail screen still knows the reader.
  participants: [...base.participants, { userId: BOB.id.toUpperCase(), displayName: 'Bob', currentDay, joinedAt: '2024-06-02T08:00:00Z' }],
})

function serve(handler: Handler) {
  const transport = fakeTransport(handler)
  apiClient.defaults.adapter = transport.adapter
  return transport
}

function clearToasts() {
  const queue = useOToast()
  while (queue.toasts.value.length > 0) queue.dismiss(queue.toasts.value[0].id)
}

beforeEach(async () => {
  clearToasts()
  storage = useMemoryStorage()
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(2026, 11, 18, 9, 0))
  setActivePinia(createPinia())
  useAuthStore().user = { ...BOB }
  router = shellRouter()
  await router.push('/plans/p1')
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.useRealTimers()
})

async function open(component: unknown = PlanDetailView) {
  wrapper = mount(component as typeof PlanDetailView, { props: { id: 'p1' }, global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
}

const text = () => document.body.textContent!.replace(/\s+/g, ' ')
const button = (name: string) =>
  Array.from(document.querySelectorAll<HTMLButtonElement>('button')).filter((b) => b.textContent!.trim() === name)
const dayStates = () => Array.from(document.querySelectorAll('.plan-day')).map((d) => d.className.replace('plan-day is-', ''))
const toasts = () => useOToast().toasts.value.map((t) => [t.title, t.description])

describe('PlanDetailView', () => {
  it('shows where the reader stands', async () => {
    const cases = [
      {
        name: 'two of five days done',
        served: withBob(2),
        states: ['done', 'done', 'current', 'upcoming', 'upcoming'],
        shows: ['5 days · 2 participants · 40% complete', "Today's reading · Day 3", 'Day title 3', '2/5 days done', 'Est. 21 Dec 2026'],
        hides: ['Plan complete!', 'Join plan'],
      },
      {
        name: 'every day done',
        served: withBob(5),
        states: ['done', 'done', 'done', 'done', 'done'],
        shows: ['100% complete', 'Plan complete!', "You've finished all 5 days. Well done!", '5/5 days done'],
        hides: ["Today's reading", 'Est.', 'Mark done'],
      },
      {
        name: 'not a participant',
        served: plan(),
        states: ['upcoming', 'upcoming', 'upcoming', 'upcoming', 'upcoming'],
        shows: ['5 days · 1 participant', 'Join plan'],
        hides: ['% complete', "Today's reading", 'Your progress', 'Mark done', 'Invite', 'Delete'],
      },
    ]
    for (const c of cases) {
      document.body.innerHTML = ''
      setActivePinia(createPinia())
      useAuthStore().user = { ...BOB }
      serve(() => ({ status: 200, data: c.served }))
      await open()
      expect(dayStates(), c.name).toEqual(c.states)
      for (const shown of c.shows) expect(text(), `${c.name}: ${shown}`).toContain(shown)
      for (const hidden of c.hides) expect(text(), `${c.name}: ${hidden}`).not.toContain(hidden)
      wrapper!.unmount()
      wrapper = null
    }
  })

  it('joins, then lists the reader and drops "Join plan"; a refused day keeps the plan and says why', async () => {
    let current = plan()
    const transport = serve((r) => {
      if (r.method === 'POST' && r.path === '/api/plans/p1/join') {
        current = withBob(0)
        return { status: 204 }
      }
      if (r.path === '/api/plans/p1/progress') return { status: 409, data: { title: 'Conflict', description: 'Progress can only be recorded on an active reading plan.' } }
      if (r.path === '/api/plans') return { status: 200, data: [current] }
      return { status: 200, data: current }
    })
    await open()
    button('Join plan')[0].click()
    await flushPromises()
    expect(button('Join plan')).toHaveLength(0)
    expect(text()).toContain('Participants (2)')
    expect(text()).toContain('You')
    expect(usePlansStore().plans[0].participants).toHaveLength(2)
    expect(toasts()).toEqual([['You joined this reading plan', undefined]])
    clearToasts()

    button('Mark done')[0].click()
    await flushPromises()
    expect(transport.requests.at(-1)!.body).toEqual({ dayNumber: 1 })
    expect(toasts()).toEqual([['Could not record progress', 'Progress can only be recorded on an active reading plan.']])
    expect(text()).toContain("Today's reading · Day 1")
  })

  it('offers publishing once a draft has a day, and sends each chosen chapter once', async () => {
    useAuthStore().user = { ...ALICE }
    let current = plan({ status: 'Draft', dayCount: 0 })
    const transport = serve((r) => {
      if (r.path === '/api/plans/p1/days') {
        current = { ...current, days: [{ dayNumber: 1, title: (r.body as { title: string }).title, verseRefs: (r.body as { verseRefs: string[] }).verseRefs }] }
        return { status: 200, data: current }
      }
      return { status: 200, data: current }
    })
    await open()
    expect(text()).toContain('Add your first day to start building the schedule.')
    expect(button('Publish plan')).toHaveLength(0)

    button('Add first day')[0].click()
    await flushPromises()
    const dialog = document.querySelector('[role="dialog"]')!
    expect(dialog.textContent).toContain('Add Day 1')
    expect(dialog.textContent).toContain('Select a book and chapter, then click Add.')
    const title = dialog.querySelector<HTMLInputElement>('input')!
    title.value = '  In the beginning '
    title.dispatchEvent(new Event('input'))
    const add = Array.from(dialog.querySelectorAll('button')).find((b) => b.textContent!.trim() === 'Add')!
    add.click()
    add.click()
    await flushPromises()
    expect(dialog.querySelectorAll('.o-chip')).toHaveLength(1)
    Array.from(dialog.querySelectorAll('button')).find((b) => b.textContent!.trim() === 'Add day')!.click()
    await flushPromises()
    expect(transport.requests.find((r) => r.path === '/api/plans/p1/days')!.body).toEqual({
      dayNumber: 1,
      title: 'In the beginning',
      verseRefs: ['GEN.1.1'],
    })
    expect(button('Publish plan')).toHaveLength(1)
    expect(toasts()[0]).toEqual(['Day 1 added', undefined])
  })

  it('says it could not open a plan it never had, and tries again on request', async () => {
    let fail = true
    serve(() => (fail ? 'network-error' : { status: 200, data: withBob(1) }))
    await open()
    expect(text()).toContain('Could not open this reading plan')
    expect(text()).toContain('Failed to load plan.')
    fail = false
    button('Try again')[0].click()
    await flushPromises()
    expect(text()).toContain("Today's reading · Day 2")
  })

  it('keeps the old icon and says so when storage refuses the new one', async () => {
    useAuthStore().user = { ...ALICE }
    serve(() => ({ status: 200, data: plan() }))
    await open()
    const tile = () => document.querySelector('.plan-hero__tile')!.textContent!.trim()
    expect(tile()).toBe('📖')
    const dialogOf = () => document.querySelector<HTMLElement>('[role="dialog"]')
    const choose = async () => {
      document.querySelector<HTMLButtonElement>('button[aria-label="Change icon"]')!.click()
      await flushPromises()
      dialogOf()!.querySelector<HTMLButtonElement>('button[aria-label="Emoji 🔥"]')!.click()
      await flushPromises()
      Array.from(dialogOf()!.querySelectorAll('button')).find((b) => b.textContent!.trim() === 'Save')!.click()
      await flushPromises()
    }

    const setItem = vi.spyOn(storage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError')
    })
    await choose()
    expect(dialogOf()!.querySelector('[role="alert"]')!.textContent).toContain("This device's storage is full or switched off")
    expect(dialogOf()!.querySelector('button[aria-label="Emoji 🔥"]')!.getAttribute('aria-pressed')).toBe('true')
    expect(tile()).toBe('📖')

    setItem.mockRestore()
    Array.from(dialogOf()!.querySelectorAll('button')).find((b) => b.textContent!.trim() === 'Save')!.click()
    await flushPromises()
    expect(dialogOf()).toBeNull()
    expect(tile()).toBe('🔥')
  })

  it('keeps the listed copy on screen when a refresh fails', async () => {
    usePlansStore().plans = [withBob(1)]
    serve(() => ({ status: 500, data: { title: 'Server error' } }))
    await open()
    expect(text()).toContain('Could not refresh this plan. Showing the last loaded version.')
    expect(text()).toContain("Today's reading · Day 2")
  })
})

describe('PlansView', () => {
  it('filters by tab and search, and shows the empty state when nothing matches', async () => {
    serve(() => ({
      status: 200,
      data: [withBob(1), plan({ id: 'p2', title: 'Psalms', description: 'Songs for the WEEK', status: 'Draft', dayCount: 0 })],
    }))
    await open(PlansView)
    const titles = () => Array.from(document.querySelectorAll('.plan-card__title')).map((t) => t.textContent)
    expect(titles()).toEqual(['Gospel of John', 'Psalms'])
    expect(Array.from(document.querySelectorAll('[role="tab"]')).map((t) => t.textContent!.replace(/\s+/g, ''))).toEqual([
      'All2',
      'Active1',
      'Drafts1',
    ])
    // The card finds the reader by exact id only, so Bob's upper-cased record shows no progress here.
    expect(document.querySelector('.plan-card__progress')).toBeNull()
    const search = document.querySelector<HTMLInputElement>('input[type="search"]')!
    search.value = 'week'
    search.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(titles()).toEqual(['Psalms'])
    search.value = 'nothing like this'
    search.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(text()).toContain('No reading plans yet')
    expect(button('Create your first plan')).toHaveLength(1)
  })

  it('shows the list after a refusal on the plan screen, within the five minutes the list stays fresh', async () => {
    useAuthStore().user = { ...ALICE }
    serve((r) => {
      if (r.path === '/api/plans/p1/days') return { status: 409, data: { title: 'Conflict', description: 'The next day of this plan is day 2.' } }
      if (r.path === '/api/plans') return { status: 200, data: [plan({ dayCount: 0 })] }
      return { status: 200, data: plan({ dayCount: 0 }) }
    })
    await open(PlansView)
    wrapper!.unmount()
    await open()
    button('Add day')[0].click()
    await flushPromises()
    const dialog = document.querySelector('[role="dialog"]')!
    const title = dialog.querySelector<HTMLInputElement>('input')!
    title.value = 'Again'
    title.dispatchEvent(new Event('input'))
    Array.from(dialog.querySelectorAll('button')).find((b) => b.textContent!.trim() === 'Add')!.click()
    await flushPromises()
    Array.from(dialog.querySelectorAll('button')).find((b) => b.textContent!.trim() === 'Add day')!.click()
    await flushPromises()
    expect(toasts()).toEqual([['Could not add day', 'The next day of this plan is day 2.']])
    // The refusal was a toast: the plan screen shows no stale banner for it.
    expect(document.querySelector('.plan-detail__stale')).toBeNull()
    wrapper!.unmount()
    document.body.innerHTML = ''

    await open(PlansView)
    expect(text()).not.toContain('The next day of this plan is day 2.')
    expect(document.querySelectorAll('.plan-card')).toHaveLength(1)
  })

  it('creates the plan but says its icon was not kept when storage refuses it', async () => {
    serve((r) => (r.method === 'POST' ? { status: 201, data: plan({ id: 'p9', title: 'Advent', dayCount: 0 }) } : { status: 200, data: [] }))
    await open(PlansView)
    button('New plan')[0].click()
    await flushPromises()
    const dialog = document.querySelector('[role="dialog"]')!
    const title = dialog.querySelector<HTMLInputElement>('input')!
    title.value = 'Advent'
    title.dispatchEvent(new Event('input'))
    await flushPromises()
    vi.spyOn(storage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError')
    })
    Array.from(dialog.querySelectorAll('button')).find((b) => b.textContent!.trim() === 'Create plan')!.click()
    await flushPromises()
    const seen: unknown[] = []
    while (useOToast().toasts.value.length > 0) {
      const notice = useOToast().toasts.value[0]
      seen.push([notice.type, notice.title])
      useOToast().dismiss(notice.id)
    }
    expect(seen).toEqual([['success', 'Reading plan created'], ['error', 'Icon not saved']])
    expect(router.currentRoute.value.params.id).toBe('p9')
  })

  it('shows the load failure in place of the grid', async () => {
    serve(() => 'network-error')
    await open(PlansView)
    expect(text()).toContain('Failed to load reading plans.')
    expect(document.querySelector('.plans-view__grid')).toBeNull()
    expect(text()).not.toContain('No reading plans yet')
  })
})
