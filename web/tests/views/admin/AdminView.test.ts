// The administration screen against a fake server: its three loads and their
// failures, the search pause, role chips, paging, the armed confirmations,
// the reset and delete dialogs.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { apiClient } from '@/core/http/apiClient'
import type { ManagedUser, PlatformStats } from '@/core/http/serverRecords'
import AdminView from '@/views/admin/AdminView.vue'
import { fakeTransport, type Reply, type SentRequest } from '../../support/fakeTransport'
import { useMemoryStorage } from '../../support/memoryStorage'
import { shellRouter } from '../../support/shellRouter'

const NOW = Date.UTC(2025, 2, 14, 12, 0)
const DAY = 86_400_000

function person(n: number, extra: Partial<ManagedUser> = {}): ManagedUser {
  return {
    id: `${String(n).padStart(8, '0')}-1111-4111-8111-111111111111`,
    email: `person${n}@example.org`,
    displayName: `Person ${n}`,
    role: 'Member',
    churchId: null,
    isEmailVerified: true,
    isActive: true,
    createdAt: new Date(NOW - n * DAY).toISOString(),
    lastLoginAt: new Date(NOW - DAY).toISOString(),
    sessionVersion: 1,
    ...extra,
  }
}

const STATS: PlatformStats = {
  totalUsers: 1234,
  activeUsers: 617,
  adminUsers: 2,
  totalChurches: 1,
  totalNotes: 10500,
  totalPlans: 3,
  totalCommunityPosts: 0,
}

interface FakeServer {
  users: ManagedUser[]
  stats?: () => Reply | Promise<Reply>
  list?: (request: SentRequest) => Reply | Promise<Reply> | undefined
  other?: (request: SentRequest) => Reply | Promise<Reply>
  registration?: (request: SentRequest) => Reply | Promise<Reply>
}

let server: FakeServer
let transport: ReturnType<typeof fakeTransport>
let wrapper: VueWrapper | null = null

function pageOf(request: SentRequest): Reply {
  const { page, pageSize, search, role } = request.params as { page: number; pageSize: number; search?: string; role?: string }
  const matching = server.users.filter(
    (u) => (!search || u.email.includes(search) || u.displayName.includes(search)) && (!role || u.role === role),
  )
  return { status: 200, data: { users: matching.slice((page - 1) * pageSize, page * pageSize), total: matching.length } }
}

beforeEach(() => {
  useMemoryStorage()
  setActivePinia(createPinia())
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout'] })
  vi.setSystemTime(NOW)
  server = { users: [person(1), person(2)] }
  transport = fakeTransport((request) => {
    if (request.path === '/api/admin/stats') return server.stats?.() ?? { status: 200, data: STATS }
    if (request.path === '/api/admin/users' && request.method === 'GET') return server.list?.(request) ?? pageOf(request)
    if (request.path === '/api/admin/registration') return server.registration?.(request) ?? { status: 200, data: { mode: 'Open', invitationCode: null } }
    return server.other?.(request) ?? { status: 404 }
  })
  apiClient.defaults.adapter = transport.adapter
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.useRealTimers()
  vi.restoreAllMocks()
})

async function openScreen(tab: 'overview' | 'users' = 'overview') {
  const router = shellRouter()
  await router.push('/admin')
  wrapper = mount(AdminView, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
  if (tab === 'users') {
    await wrapper.findAll('[role="tab"]')[1].trigger('click')
    await flushPromises()
  }
  return wrapper
}

const userRequests = () => transport.to('/api/admin/users').filter((r) => (r.params as { pageSize: number }).pageSize === 25)
const text = () => wrapper!.text()
const summary = () => wrapper!.find('[data-testid="page-summary"]').text()
const button = (label: string) => wrapper!.findAll('button').find((b) => b.text() === label)!
const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]')
const dialogButton = (label: string) =>
  Array.from(dialog()!.querySelectorAll('button')).find((b) => b.textContent?.trim() === label)!

async function openPanelFor(email: string) {
  await wrapper!.find(`[data-testid="user-row-${email}"]`).trigger('click')
  await flushPromises()
}

describe('opening the administration screen', () => {
  it('loads figures, a user page and recent members together and shows them', async () => {
    let releaseStats!: (reply: Reply) => void
    server.stats = () => new Promise((resolve) => (releaseStats = resolve))
    server.users = [person(0, { isEmailVerified: false }), person(3, { isActive: false, role: 'Pastor' })]
    await openScreen()
    expect(wrapper!.findAll('.admin-stat--placeholder')).toHaveLength(7)
    expect(transport.to('/api/admin/users').map((r) => r.params)).toEqual([
      { page: 1, pageSize: 25 },
      { page: 1, pageSize: 8 },
    ])

    releaseStats({ status: 200, data: STATS })
    await flushPromises()
    const cards = wrapper!.findAll('.admin-stat').map((c) => c.find('dt').text() + '=' + c.find('.admin-stat__value').text())
    expect(cards).toEqual([
      'Total Users=1,234', 'Active=617', 'Admins=2', 'Churches=1', 'Notes=10,500', 'Reading Plans=3', 'Community Posts=0',
    ])
    expect(wrapper!.find('[data-testid="stat-active"]').text()).toContain('50% of total')
    const rows = wrapper!.findAll('.admin-recent__row').map((r) => r.text())
    expect(rows[0]).toMatch(/Person 0.*person0@example\.org.*Today.*Member.*Unverified/)
    expect(rows[1]).toMatch(/Person 3.*3d ago.*Pastor.*Inactive/)
    expect(wrapper!.find('[role="tab"][aria-selected="false"]').text()).toBe('Users2')
  })

  it('says which load failed; the recent members fail silently', async () => {
    server.stats = () => ({ status: 500 })
    server.list = () => ({ status: 500 })
    await openScreen()
    expect(text()).toContain('Failed to load platform stats.')
    expect(wrapper!.findAll('.admin-stat')).toHaveLength(0)
    expect(text()).toContain('No users yet.')
    await wrapper!.findAll('[role="tab"]')[1].trigger('click')
    expect(text()).toContain('Failed to load users.')
  })

  it('shows Loading… while a page loads, then an empty page with its footer', async () => {
    let release!: (reply: Reply) => void
    server.list = (request) =>
      (request.params as { pageSize: number }).pageSize === 25 ? new Promise((resolve) => (release = resolve)) : undefined
    await openScreen('users')
    expect(wrapper!.find('tbody').text()).toBe('Loading…')
    expect(button('Next').attributes('disabled')).toBeDefined()
    release({ status: 200, data: { users: [], total: 0 } })
    await flushPromises()
    expect(wrapper!.find('tbody').text()).toBe('No users match your filters.')
    expect(summary()).toBe('Showing 1–0 of 0')
    expect(button('Next').attributes('disabled')).toBeDefined()
    expect(button('Prev').attributes('disabled')).toBeDefined()
  })
})

describe('finding users', () => {
  it('applies typing once, 300 ms after the last keystroke, with the whole text and page 1', async () => {
    server.users = Array.from({ length: 30 }, (_, i) => person(i))
    await openScreen('users')
    await button('Next').trigger('click')
    await flushPromises()
    const before = userRequests().length
    const input = wrapper!.find('input[type="search"]')
    for (const typed of ['p', 'pe', 'per']) {
      await input.setValue(typed)
      vi.advanceTimersByTime(120)
    }
    expect(userRequests()).toHaveLength(before)
    vi.advanceTimersByTime(180)
    await flushPromises()
    expect(userRequests().slice(before).map((r) => r.params)).toEqual([{ page: 1, pageSize: 25, search: 'per' }])

    await input.setValue('   ')
    vi.advanceTimersByTime(300)
    await flushPromises()
    expect(userRequests().at(-1)!.params).toEqual({ page: 1, pageSize: 25 })
  })

  it('filters by one role; choosing it again or All shows every role', async () => {
    await openScreen('users')
    const roles = () => userRequests().map((r) => (r.params as { role?: string }).role ?? 'all')
    await button('Pastor').trigger('click')
    await button('Pastor').trigger('click')
    await button('Admin').trigger('click')
    await button('All').trigger('click')
    await flushPromises()
    expect(roles()).toEqual(['all', 'Pastor', 'all', 'Admin', 'all'])
    expect(button('All').attributes('aria-pressed')).toBe('true')
  })

  it('pages through 26 users', async () => {
    server.users = Array.from({ length: 26 }, (_, i) => person(i))
    await openScreen('users')
    expect(summary()).toBe('Showing 1–25 of 26')
    expect(button('Next').attributes('disabled')).toBeUndefined()
    await button('Next').trigger('click')
    await flushPromises()
    expect(summary()).toBe('Showing 26–26 of 26')
    expect(button('Next').attributes('disabled')).toBeDefined()
    expect(wrapper!.findAll('.admin-table__row')).toHaveLength(1)
  })

  it('shows the page asked for last when two loads overlap', async () => {
    const pending: Array<() => void> = []
    await openScreen('users')
    server.list = (request) => new Promise((resolve) => pending.push(() => resolve(pageOf(request))))
    await button('Member').trigger('click')
    await button('Admin').trigger('click')
    await flushPromises()
    pending[1]()
    await flushPromises()
    pending[0]()
    await flushPromises()
    expect(wrapper!.find('tbody').text()).toBe('No users match your filters.')
  })
})

describe('the detail panel', () => {
  it('arms deactivation first, and another user\'s panel disarms it', async () => {
    server.other = (request) => ({ status: 200, data: { ...server.users[0], isActive: (request.body as { isActive: boolean }).isActive } })
    await openScreen('users')
    await openPanelFor('person1@example.org')
    await button('Deactivate Account').trigger('click')
    expect(text()).toContain('Deactivate this user?')
    expect(transport.requests.filter((r) => r.method === 'PATCH')).toHaveLength(0)

    await openPanelFor('person2@example.org')
    expect(text()).not.toContain('Deactivate this user?')
    await openPanelFor('person1@example.org')
    await button('Deactivate Account').trigger('click')
    await button('Deactivate').trigger('click')
    await flushPromises()
    const patches = transport.requests.filter((r) => r.method === 'PATCH')
    expect(patches.map((r) => [r.path, r.body])).toEqual([[`/api/admin/users/${server.users[0].id}`, { isActive: false }]])
    expect(wrapper!.find('.admin-panel').text()).toContain('Activate Account')
    expect(wrapper!.find('.admin-table__row').text()).toContain('Inactive')
    expect(transport.to('/api/admin/stats')).toHaveLength(2) // the figures follow the change
  })

  it('shows the server\'s sentence and the role it holds when a role change is refused', async () => {
    const lastAdmin =
      'This is the last active administrator. Make another account an administrator first: the church must keep one.'
    server.users = [person(1, { role: 'Admin' }), person(2)]
    server.other = () => ({ status: 409, data: { title: 'Conflict', description: lastAdmin } })
    await openScreen('users')
    await openPanelFor('person1@example.org')
    const select = () => wrapper!.find<HTMLSelectElement>('.admin-panel select')
    const pagesBefore = userRequests().length
    await select().setValue('Member')
    await flushPromises()
    expect(transport.requests.filter((r) => r.method === 'PATCH').map((r) => r.body)).toEqual([{ role: 'Member' }])
    expect(select().element.value).toBe('Admin')
    expect(wrapper!.find('.admin-panel [role="alert"]').text()).toBe(lastAdmin)
    expect(userRequests().length).toBe(pagesBefore + 1) // the page is read again for the real role
    expect(wrapper!.find('.admin-table__row').text()).toContain('Admin')

    // Another account's panel does not carry the notice.
    await openPanelFor('person2@example.org')
    expect(wrapper!.find('.admin-panel [role="alert"]').exists()).toBe(false)
  })

  it('writes a missing last login as a dash in the table and the panel', async () => {
    server.users = [person(1, { lastLoginAt: null })]
    vi.stubGlobal('innerWidth', 1440)
    await openScreen('users')
    expect(wrapper!.findAll('.admin-table__row td').map((td) => td.text())[3]).toBe('—')
    await openPanelFor('person1@example.org')
    expect(wrapper!.find('[data-testid="panel-last-login"]').text()).toBe('—')
  })

  it('shows a temporary password once, copies it, and forgets it on Done', async () => {
    const writeText = vi.fn(async () => {})
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } })
    server.other = () => ({ status: 200, data: { temporaryPassword: 'Tmp7kQ2xWp9Lm3' } })
    await openScreen('users')
    await openPanelFor('person1@example.org')
    await button('Reset Password').trigger('click')
    await flushPromises()
    expect(dialog()!.textContent).toContain('Tmp7kQ2xWp9Lm3')
    dialog()!.querySelector<HTMLButtonElement>('[aria-label="Copy"]')!.click()
    await flushPromises()
    expect(writeText).toHaveBeenCalledWith('Tmp7kQ2xWp9Lm3')
    expect(dialog()!.querySelector('[aria-label="Copied!"]')).not.toBeNull()
    vi.advanceTimersByTime(2000)
    await flushPromises()
    expect(dialog()!.querySelector('[aria-label="Copy"]')).not.toBeNull()
    dialogButton('Done').click()
    await flushPromises()
    expect(dialog()).toBeNull()
    expect(document.body.textContent).not.toContain('Tmp7kQ2xWp9Lm3')
  })

  it('closes the reset dialog without a word when the reset fails', async () => {
    server.other = () => ({ status: 500 })
    await openScreen('users')
    await openPanelFor('person1@example.org')
    await button('Reset Password').trigger('click')
    await flushPromises()
    expect(dialog()).toBeNull()
  })

  it('deletes only when "delete" is typed exactly', async () => {
    server.other = (request) => (request.method === 'DELETE' ? { status: 204 } : { status: 404 })
    await openScreen('users')
    await openPanelFor('person1@example.org')
    await button('Delete Account').trigger('click')
    expect(dialog()!.textContent).toContain("You are about to permanently delete Person 1's account")
    const input = dialog()!.querySelector('input')!
    const confirm = () => dialogButton('Delete Account')
    for (const typed of ['Delete', ' delete', 'delete ', 'DELETE', 'delet']) {
      input.value = typed
      input.dispatchEvent(new Event('input'))
      await flushPromises()
      expect(confirm().disabled, typed).toBe(true)
    }
    input.value = 'delete'
    input.dispatchEvent(new Event('input'))
    await flushPromises()
    confirm().click()
    await flushPromises()
    expect(transport.requests.filter((r) => r.method === 'DELETE').map((r) => r.path)).toEqual([
      `/api/admin/users/${server.users[0].id}`,
    ])
    expect(dialog()).toBeNull()
    expect(wrapper!.find('.admin-panel').exists()).toBe(false)
    expect(wrapper!.findAll('.admin-table__row')).toHaveLength(1)
    expect(summary()).toBe('Showing 1–1 of 1')
  })
})

describe('registration', () => {
  it('switches to invitations, shows and renews the code, and keeps the server\'s mode on a refusal', async () => {
    let held = { mode: 'Open', invitationCode: null as string | null }
    let refuse = false
    server.registration = (request) => {
      if (request.method === 'GET') return { status: 200, data: held }
      if (refuse) return { status: 500, data: { title: 'Error', description: 'The database is not answering.' } }
      const { mode, renewInvitationCode } = request.body as { mode: string; renewInvitationCode: boolean }
      held = { mode, invitationCode: mode === 'Invitation' ? (renewInvitationCode ? 'NEW2-CODE-3333' : 'ABCD-EFGH-JKLM') : held.invitationCode }
      return { status: 200, data: held }
    }
    await openScreen()
    const radio = (mode: string) => wrapper!.find<HTMLInputElement>(`[data-testid="registration-${mode}"]`)
    expect(radio('Open').element.checked).toBe(true)
    await radio('Invitation').setValue(true)
    await flushPromises()
    expect(wrapper!.find('[data-testid="invitation-code"]').text()).toBe('ABCD-EFGH-JKLM')
    await button('New code').trigger('click')
    await flushPromises()
    expect(wrapper!.find('[data-testid="invitation-code"]').text()).toBe('NEW2-CODE-3333')
    expect(transport.to('/api/admin/registration').filter((r) => r.method === 'PUT').map((r) => r.body)).toEqual([
      { mode: 'Invitation', renewInvitationCode: false },
      { mode: 'Invitation', renewInvitationCode: true },
    ])

    refuse = true
    await radio('Closed').setValue(true)
    await flushPromises()
    expect(wrapper!.find('[data-testid="registration-error"]').text()).toBe('The database is not answering.')
    expect(radio('Closed').element.checked).toBe(false)
    expect(radio('Invitation').element.checked).toBe(true)
  })
})
