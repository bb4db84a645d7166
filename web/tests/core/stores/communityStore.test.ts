import { afterEach, describe, expect, it, vi } from 'vitest'
import { useCommunityStore } from '@/core/stores/communityStore'
import type { CommunityPost, PostFields } from '@/core/http/serverRecords'
import type { Reply, SentRequest } from '../../support/fakeTransport'
import { goOffline, manualClock, restStoreSetup } from '../../support/restStores'

afterEach(() => {
  vi.useRealTimers()
})

function post(id: string, fields: Partial<CommunityPost> = {}): CommunityPost {
  return {
    id,
    kind: 'Post',
    visibility: 'Public',
    title: `Post ${id}`,
    body: '',
    verseRef: null,
    tags: [],
    deck: null,
    authorDisplayName: 'Alice',
    createdAt: '2024-06-01T00:00:00Z',
    isMine: false,
    ...fields,
  }
}

const fields = (visibility: 'Public' | 'Private'): PostFields => ({
  kind: 'Post',
  visibility,
  title: 'Sunday',
  body: 'See you there',
  verseRef: null,
  tags: [],
  deck: null,
})

/** Feeds as the server holds them; writes echo the post back as the author's. */
function communityServer(feeds: Record<string, CommunityPost[]>, fail = false) {
  const transport = restStoreSetup((request: SentRequest): Reply => {
    if (fail) return { status: 500 }
    if (request.method === 'GET') return { status: 200, data: feeds[String(request.params?.feed)] ?? [] }
    if (request.method === 'POST' && request.path === '/api/community') return { status: 201, data: post('mine-1', { ...(request.body as object), isMine: true }) }
    if (request.method === 'PUT') return { status: 200, data: post(request.path.split('/').pop()!, { ...(request.body as object), isMine: true }) }
    return { status: 204 }
  })
  return { transport, loads: (feed: string) => transport.requests.filter((r) => r.method === 'GET' && r.params?.feed === feed).length }
}

describe('store "community"', () => {
  it('times the two feeds separately with a two-minute window and asks for 30 posts', async () => {
    const clock = manualClock()
    const server = communityServer({ everyone: [post('e1')], mine: [post('m1', { isMine: true })] })
    const community = useCommunityStore()
    await community.fetchFeed('everyone')
    clock.advance(60_000)
    await community.fetchFeed('mine')
    clock.advance(60_000)
    await community.fetchFeed('everyone')
    await community.fetchFeed('mine')
    expect([server.loads('everyone'), server.loads('mine')]).toEqual([2, 1])
    expect(server.transport.requests[0].params).toEqual({ feed: 'everyone', take: 30, before: undefined })
    expect(community.postsFor('mine').map((p) => p.id)).toEqual(['m1'])
  })

  it('makes no request offline', async () => {
    const server = communityServer({})
    goOffline()
    await useCommunityStore().fetchFeed('everyone', true)
    expect(server.transport.requests).toHaveLength(0)
  })

  it('moves a post between the feeds as its visibility changes', async () => {
    communityServer({ everyone: [post('e1')], mine: [] })
    const community = useCommunityStore()
    await community.fetchFeed('everyone')
    const created = await community.create(fields('Private'))
    expect(community.minePosts.map((p) => p.id)).toEqual(['mine-1'])
    expect(community.everyonePosts.map((p) => p.id)).toEqual(['e1'])

    await community.update(created.id, fields('Public'))
    expect(community.everyonePosts.map((p) => p.id)).toEqual(['mine-1', 'e1'])
    expect(community.minePosts.map((p) => [p.id, p.visibility])).toEqual([['mine-1', 'Public']])

    await community.update(created.id, fields('Private'))
    expect(community.everyonePosts.map((p) => p.id)).toEqual(['e1'])

    await community.remove(created.id)
    expect(community.minePosts).toEqual([])
  })

  it('keeps a reported post hidden across forced reloads until the store is reset', async () => {
    const server = communityServer({ everyone: [post('e1'), post('e2')] })
    const community = useCommunityStore()
    await community.fetchFeed('everyone')
    await community.report('e1', 'Spam')
    expect(server.transport.to('/api/community/e1/reports')[0].body).toEqual({ reason: 'Spam' })
    await community.fetchFeed('everyone', true)
    expect(community.everyonePosts.map((p) => p.id)).toEqual(['e1', 'e2'])
    expect(community.visibleEveryonePosts.map((p) => p.id)).toEqual(['e2'])
    expect(community.postsFor('everyone').map((p) => p.id)).toEqual(['e2'])

    community.reset()
    await community.fetchFeed('everyone')
    expect(community.visibleEveryonePosts.map((p) => p.id)).toEqual(['e1', 'e2'])
  })

  it('records each failure with its own message', async () => {
    communityServer({}, true)
    const community = useCommunityStore()
    await community.fetchFeed('mine')
    expect(community.error).toBe('Failed to load community posts.')
    const cases: Array<[() => Promise<unknown>, string]> = [
      [() => community.create(fields('Public')), 'Failed to publish community post.'],
      [() => community.update('p', fields('Public')), 'Failed to update community post.'],
      [() => community.remove('p'), 'Failed to delete community post.'],
      [() => community.report('p'), 'Failed to report community post.'],
    ]
    for (const [write, message] of cases) {
      await expect(write()).rejects.toBeTruthy()
      expect(community.error).toBe(message)
    }
  })
})
