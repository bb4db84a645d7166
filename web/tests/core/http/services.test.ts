import { beforeEach, describe, expect, it } from 'vitest'
import { adminService, authService, communityService, notesService, plansService } from '@/core/http/services'
import { tokenStore } from '@/core/session/tokenStore'
import { restStoreSetup } from '../../support/restStores'
import { resetTokens } from '../../support/sessionApp'

let transport: ReturnType<typeof restStoreSetup>

beforeEach(() => {
  transport = restStoreSetup(() => ({ status: 200, data: { users: [], total: 0 } }))
  resetTokens()
})

describe('REST services', () => {
  it('puts a verse reference into one percent-encoded path segment', async () => {
    await notesService.getVerseNotes('1 Cor/13:4?x#y')
    const [request] = transport.requests
    expect(request.path).toBe('/api/notes/verse/1%20Cor%2F13%3A4%3Fx%23y')
    expect(request.params).toEqual({ sharedOnly: false })
  })

  it.each([
    [{ page: 1, pageSize: 20, search: '   ', role: null }, { page: 1, pageSize: 20 }],
    [{ page: 2, pageSize: 50, search: '  ann ', role: 'Pastor' as const }, { page: 2, pageSize: 50, search: 'ann', role: 'Pastor' }],
  ])('sends admin user filters only when set: %j', async (query, params) => {
    await adminService.getUsers(query)
    expect(transport.requests[0].params).toEqual(params)
  })

  it('sends the documented bodies', async () => {
    await plansService.create({ title: 'Lent', description: null, isPublic: true })
    await plansService.addDay('p1', { dayNumber: 1, title: 'Day 1', verseRefs: ['MAT.1.1'] })
    await communityService.report('c1')
    await adminService.updateUser('u1', { isActive: false })
    expect(transport.requests.map((r) => [r.method, r.path, r.body])).toEqual([
      ['POST', '/api/plans', { title: 'Lent', description: null, isPublic: true }],
      ['POST', '/api/plans/p1/days', { dayNumber: 1, title: 'Day 1', verseRefs: ['MAT.1.1'] }],
      ['POST', '/api/community/c1/reports', { reason: null }],
      ['PATCH', '/api/admin/users/u1', { isActive: false }],
    ])
  })

  it('refuses to refresh without a session and signs out without calling the server then', async () => {
    await expect(authService.refresh()).rejects.toThrow('No active session available')
    await authService.logout()
    expect(transport.requests).toHaveLength(0)
  })

  it('keeps the stored refresh token when the answer carries none', async () => {
    transport = restStoreSetup(() => ({ status: 200, data: { accessToken: 'new-access' } }))
    tokenStore.set('old', 'refresh-1')
    await authService.refresh()
    expect(transport.requests[0].body).toEqual({ refreshToken: 'refresh-1' })
    expect(tokenStore.getAccess()).toBe('new-access')
    expect(tokenStore.getRefresh()).toBe('refresh-1')
  })
})
