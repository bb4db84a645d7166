import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { apiClient } from '@/core/http/apiClient'
import { useAuthStore } from '@/core/stores/authStore'
import type { Note, ReadingPlan } from '@/core/http/serverRecords'
import DashboardView from '@/views/dashboard/DashboardView.vue'
import { fakeTransport, type Reply } from '../../support/fakeTransport'
import { useMemoryStorage } from '../../support/memoryStorage'
import { shellRouter } from '../../support/shellRouter'
import { BOB } from '../../support/users'

let wrapper: VueWrapper | null = null
let router: ReturnType<typeof shellRouter>

function plan(n: number, status: ReadingPlan['status'] = 'Active'): ReadingPlan {
  return {
    id: `p${n}`,
    title: `Plan ${n}`,
    description: null,
    status,
    isPublic: false,
    createdBy: BOB.id,
    createdAt: '2024-06-01T08:00:00Z',
    days: Array.from({ length: n }, (_, i) => ({ dayNumber: i + 1, title: `Day ${i + 1}`, verseRefs: ['JHN.1.1'] })),
    participants: [{ userId: BOB.id, currentDay: 0, joinedAt: '2024-06-01T08:00:00Z' }],
  }
}

interface Server {
  plans?: ReadingPlan[] | Promise<Reply>
  notes?: Note[] | Promise<Reply>
}

function serve({ plans = [], notes = [] }: Server = {}) {
  const answer = (value: unknown) => (value instanceof Promise ? value : { status: 200, data: value })
  const transport = fakeTransport((request) => {
    if (request.path === '/api/plans') return answer(plans)
    if (request.path === '/api/notes') return answer(notes)
    return { status: 404 }
  })
  apiClient.defaults.adapter = transport.adapter
  return transport
}

beforeEach(async () => {
  useMemoryStorage()
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(2024, 5, 12, 15, 0)) // a Wednesday afternoon
  vi.stubGlobal('innerWidth', 1440)
  setActivePinia(createPinia())
  useAuthStore().user = { ...BOB }
  router = shellRouter()
  await router.push('/')
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.useRealTimers()
})

async function openDashboard(server: Server = {}) {
  const transport = serve(server)
  wrapper = mount(DashboardView, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  return transport
}

const text = () => document.body.textContent!.replace(/\s+/g, ' ')
const tab = async (name: string) => {
  await wrapper!.findAll('[role="tab"]').find((t) => t.text().startsWith(name))!.trigger('click')
}
const buttonNamed = (name: string) => Array.from(document.querySelectorAll<HTMLButtonElement>('button')).find((b) => b.textContent!.trim() === name)

describe('DashboardView', () => {
  it('greets, dates and counts from the clock and the stores, loading notes and plans together', async () => {
    let release!: (reply: Reply) => void
    const pending = new Promise<Reply>((resolve) => (release = resolve))
    const transport = serve({ plans: pending })
    wrapper = mount(DashboardView, { global: { plugins: [router] }, attachTo: document.body })
    await flushPromises()
    expect(transport.requests.map((r) => r.path).sort()).toEqual(['/api/notes', '/api/plans'])
    expect(wrapper.find('h1').text()).toBe('Good afternoon, Bob Lindqvist')
    expect(text()).toContain('Open the Word and pick up where you left off')
    expect(text()).toContain('4 days until Sunday')
    expect(text()).toContain('Loading your reading plans…')
    expect(wrapper.find('.reading-list [role="status"]').exists()).toBe(true)
    release({ status: 200, data: [plan(1), plan(2, 'Draft'), plan(3)] })
    await flushPromises()
    expect(text()).toContain('2 active reading plans in progress')
    await buttonNamed('Open Bible')!.click()
    await flushPromises()
    expect(router.currentRoute.value.name).toBe('bible')
  })

  it('lists five of seven plans with their counts and status, and says how many there are', async () => {
    const plans = [plan(1), plan(2, 'Draft'), plan(3, 'Archived'), plan(4), plan(5), plan(6), plan(7)]
    plans[0].participants.push({ userId: 'x', currentDay: 1, joinedAt: '2024-06-02T08:00:00Z' })
    plans[3].participants[0].currentDay = 3
    plans[4].participants = [{ userId: 'x', currentDay: 5, joinedAt: '2024-06-02T08:00:00Z' }]
    await openDashboard({ plans })
    const rows = wrapper!.findAll('.reading-list__row')
    expect(rows).toHaveLength(5)
    expect(rows.map((r) => r.find('.reading-list__meta').text())).toEqual([
      '2 participants · 1 day',
      '1 participant · 2 days',
      '1 participant · 3 days',
      '1 participant · 4 days',
      '1 participant · 5 days',
    ])
    // The user's own progress, where they read the plan; another reader's progress is not theirs.
    expect(rows.map((r) => r.find('.reading-list__progress').exists() && r.find('.reading-list__progress').text())).toEqual([
      '0% complete',
      '0% complete',
      '0% complete',
      '75% complete',
      false,
    ])
    expect(rows.slice(0, 3).map((r) => r.find('.o-badge').classes().find((c) => c.startsWith('o-tone-')))).toEqual([
      'o-tone-success',
      'o-tone-neutral',
      'o-tone-warning',
    ])
    expect(rows[1].attributes('href')).toBe('/plans/p2')
    expect(wrapper!.find('.reading-list__more').text()).toBe('Showing 5 of 7 — view all')
    await tab('Reading')
    expect(wrapper!.find('.reading-list h2').text()).toBe('Your reading plans')
    expect(wrapper!.findAll('.reading-list__row')).toHaveLength(5)
  })

  it('invites a user without plans to create one', async () => {
    await openDashboard()
    expect(text()).toContain('No reading plans yet')
    expect(text()).toContain('Pick a plan or build your own to start walking through Scripture.')
    expect(wrapper!.findAll('a').find((a) => a.text() === 'Create a plan')!.attributes('href')).toBe('/plans')
    expect(text()).toContain('No active reading plans yet — start one to build a daily habit')
  })

  it('shows the activity of notes, plans and the account, newest first, by day', async () => {
    const notes: Note[] = [
      { id: 'n1', verseRef: 'PSA.23.1', content: 'Provision.', tags: [], isShared: false, createdAt: '2024-06-12T13:00:00Z', updatedAt: '2024-06-12T13:00:00Z' },
    ]
    await openDashboard({ notes, plans: [plan(1)] })
    await tab('Activity')
    const groups = wrapper!.findAll('.activity__group').map((g) => [g.find('h3').text(), g.findAll('.activity__label').map((l) => l.text())])
    expect(groups[0]).toEqual(['Today', ['Added a verse note']])
    expect(groups.at(-1)).toEqual(['Earlier', ['Created a reading plan', 'Joined Orlavex']])
    expect(wrapper!.find('.activity__detail').text()).toBe('Psalms 23:1 — Provision.')
  })

  it('says so when there is no activity yet', async () => {
    useAuthStore().user = { ...BOB, createdAt: '' }
    await openDashboard()
    await tab('Activity')
    expect(text()).toContain('No activity yet')
    expect(text()).toContain('Write a verse note, join a reading plan, or mark daily reading to see your history here.')
  })

  it('leaves the help rail out of compact windows', async () => {
    vi.stubGlobal('innerWidth', 1279)
    await openDashboard()
    expect(wrapper!.find('.help-rail').exists()).toBe(false)
  })

  it('walks the tour with buttons, markers and arrow keys, and starts over after closing', async () => {
    await openDashboard()
    buttonNamed('Start tour')!.click()
    await nextTick()
    const title = () => document.querySelector('.tour__title')!.textContent
    const filled = () => document.querySelectorAll('.tour__marker.is-filled').length
    expect(title()).toBe('Welcome to Orlavex')
    expect(buttonNamed('Back')).toBeUndefined()
    expect(document.querySelector('.tour__position')!.textContent).toBe('1 / 6')
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight' }))
    await nextTick()
    expect([title(), filled()]).toEqual(['Read & Study Scripture', 2])
    expect(Array.from(document.querySelectorAll('.tour__bullets li')).map((li) => li.textContent)).toEqual([
      'Full KJV Bible, works offline',
      'Instant full-text search',
      'Verse-linked annotations',
    ])
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft' }))
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft' }))
    await nextTick()
    expect(title()).toBe('Welcome to Orlavex')
    document.querySelector<HTMLButtonElement>('button[aria-label="Step 6"]')!.click()
    await nextTick()
    expect([title(), filled()]).toEqual(["You're all set", 6])
    buttonNamed('Get started')!.click()
    await flushPromises()
    expect(document.querySelector('.tour')).toBeNull()
    buttonNamed('Start tour')!.click()
    await nextTick()
    expect(title()).toBe('Welcome to Orlavex')
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flushPromises()
    expect(document.querySelector('.tour')).toBeNull()
  })

  it('opens the documentation at the first article and keeps the last choice while the dashboard is open', async () => {
    await openDashboard()
    const docsButton = () => Array.from(document.querySelectorAll<HTMLButtonElement>('.help-rail__link')).find((b) => b.textContent!.includes('Documentation'))!
    docsButton().click()
    await nextTick()
    const heading = () => document.querySelector('.docs-browser__heading')!.textContent
    expect(heading()).toBe('Quick Start')
    buttonNamed('Verse Journal')!.click()
    await nextTick()
    expect(heading()).toBe('Writing Notes')
    buttonNamed('Sharing reflections')!.click()
    await nextTick()
    expect(heading()).toBe('Sharing Reflections')
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await flushPromises()
    expect(document.querySelector('.docs-browser')).toBeNull()
    docsButton().click()
    await nextTick()
    expect(heading()).toBe('Sharing Reflections')
  })

  it('lists the releases newest first with their tags', async () => {
    await openDashboard()
    Array.from(document.querySelectorAll<HTMLButtonElement>('.help-rail__link')).find((b) => b.textContent!.includes('Release notes'))!.click()
    await nextTick()
    const releases = Array.from(document.querySelectorAll('.release-notes__head')).map((h) =>
      Array.from(h.children).map((part) => part.textContent!.trim()),
    )
    expect(releases).toEqual([
      ['v1.0.0', 'Latest', 'May 2025'],
      ['v0.9.0', 'Beta', 'March 2025'],
    ])
    const kinds = Array.from(document.querySelectorAll('.release-notes__release:last-child .release-notes__kind')).map((k) => k.textContent!.trim())
    expect(kinds).toEqual(['New', 'New', 'New', 'Improved', 'Fixed'])
  })
})
