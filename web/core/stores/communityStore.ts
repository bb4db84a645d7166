// Store "community": the church-wide feed ("everyone") and the user's own posts ("mine").
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { COMMUNITY_FRESH_MS, isListFresh } from './listFreshness'
import { communityService } from '../http/services'
import type { CommunityFeed, CommunityPost, PostFields } from '../http/serverRecords'
import { createSignInEpoch } from './signInEpoch'
import { isOffline } from '../storage'

export const COMMUNITY_PAGE_SIZE = 30

function withoutPost(posts: CommunityPost[], id: string): CommunityPost[] {
  return posts.filter((p) => p.id !== id)
}

function putFirst(posts: CommunityPost[], post: CommunityPost): CommunityPost[] {
  return [post, ...withoutPost(posts, post.id)]
}

/** Replaces the post with the same id in place; `addWhenMissing` puts it first otherwise. */
function replaceOrAdd(posts: CommunityPost[], post: CommunityPost, addWhenMissing: boolean): CommunityPost[] {
  const index = posts.findIndex((p) => p.id === post.id)
  if (index < 0) return addWhenMissing ? [post, ...posts] : posts
  const next = posts.slice()
  next[index] = post
  return next
}

export const useCommunityStore = defineStore('community', () => {
  const everyonePosts = ref<CommunityPost[]>([])
  const minePosts = ref<CommunityPost[]>([])
  const isLoading = ref(false)
  const isSaving = ref(false)
  const error = ref<string | null>(null)
  // Posts this user reported since signing in; hidden from "everyone" whatever the server sends.
  const reported = ref(new Set<string>())
  const loadedAt: Record<'everyone' | 'mine', number> = { everyone: 0, mine: 0 }
  const epoch = createSignInEpoch()

  const visibleEveryonePosts = computed(() => everyonePosts.value.filter((p) => !reported.value.has(p.id)))

  function feedKey(feed: CommunityFeed | string): 'everyone' | 'mine' {
    return feed === 'everyone' ? 'everyone' : 'mine'
  }

  function postsFor(feed: CommunityFeed | string): CommunityPost[] {
    return feedKey(feed) === 'everyone' ? visibleEveryonePosts.value : minePosts.value
  }

  function invalidate(): void {
    loadedAt.everyone = 0
    loadedAt.mine = 0
  }

  async function fetchFeed(feed: CommunityFeed, force = false): Promise<void> {
    if (isOffline()) {
      error.value = null
      return
    }
    const key = feedKey(feed)
    const list = key === 'everyone' ? everyonePosts : minePosts
    if (isListFresh({ force, length: list.value.length, loadedAt: loadedAt[key], windowMs: COMMUNITY_FRESH_MS })) return
    const current = epoch.start()
    isLoading.value = true
    error.value = null
    try {
      const loaded = await communityService.getFeed(key, COMMUNITY_PAGE_SIZE)
      if (!current()) return
      list.value = loaded
      loadedAt[key] = Date.now()
    } catch {
      if (current()) error.value = 'Failed to load community posts.'
    } finally {
      if (current()) isLoading.value = false
    }
  }

  async function write<T>(call: () => Promise<T>, apply: (result: T) => void, message: string, saving = true): Promise<T> {
    const current = epoch.start()
    if (saving) isSaving.value = true
    error.value = null
    try {
      const result = await call()
      if (current()) {
        apply(result)
        invalidate()
      }
      return result
    } catch (failure) {
      if (current()) error.value = message
      throw failure
    } finally {
      if (saving && current()) isSaving.value = false
    }
  }

  function create(fields: PostFields): Promise<CommunityPost> {
    return write(
      () => communityService.create(fields),
      (post) => {
        minePosts.value = putFirst(minePosts.value, post)
        if (post.visibility === 'Public') everyonePosts.value = putFirst(everyonePosts.value, post)
      },
      'Failed to publish community post.',
    )
  }

  function update(id: string, fields: PostFields): Promise<CommunityPost> {
    return write(
      () => communityService.update(id, fields),
      (post) => {
        minePosts.value = replaceOrAdd(minePosts.value, post, post.isMine === true)
        if (post.visibility === 'Public') everyonePosts.value = replaceOrAdd(everyonePosts.value, post, true)
        else if (post.visibility === 'Private') everyonePosts.value = withoutPost(everyonePosts.value, post.id)
      },
      'Failed to update community post.',
    )
  }

  function remove(id: string): Promise<void> {
    return write(
      () => communityService.delete(id),
      () => {
        everyonePosts.value = withoutPost(everyonePosts.value, id)
        minePosts.value = withoutPost(minePosts.value, id)
        const next = new Set(reported.value)
        next.delete(id)
        reported.value = next
      },
      'Failed to delete community post.',
      false,
    )
  }

  function report(id: string, reason: string | null = null): Promise<void> {
    return write(
      () => communityService.report(id, reason),
      () => {
        reported.value = new Set(reported.value).add(id)
        everyonePosts.value = withoutPost(everyonePosts.value, id)
      },
      'Failed to report community post.',
      false,
    )
  }

  /**
   * One post with its whole deck (feeds carry only a deck's summary), for
   * editing a deck post whose deck is no longer on this device. Touches no
   * list or flag; a failure is passed on.
   */
  function loadPost(id: string): Promise<CommunityPost> {
    return communityService.getPost(id)
  }

  function reset(): void {
    epoch.advance()
    everyonePosts.value = []
    minePosts.value = []
    reported.value = new Set()
    error.value = null
    isLoading.value = false
    isSaving.value = false
    invalidate()
  }

  return {
    everyonePosts,
    minePosts,
    visibleEveryonePosts,
    isLoading,
    isSaving,
    error,
    postsFor,
    fetchFeed,
    create,
    update,
    remove,
    report,
    loadPost,
    invalidate,
    reset,
  }
})
