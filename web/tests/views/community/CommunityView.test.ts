import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { apiClient } from '@/core/http/apiClient'
import type { CommunityPost } from '@/core/http/serverRecords'
import { createDefaultDeck, DEFAULT_SLIDE_BACKGROUND, NOTATIONS_STORAGE_KEY, type NotationDeck } from '@/presentation/notations'
import { useOToast } from '@/shell/useOToast'
import CommunityView from '@/views/community/CommunityView.vue'
import { fakeTransport, type SentRequest } from '../../support/fakeTransport'
import { useMemoryStorage } from '../../support/memoryStorage'
import { shellRouter } from '../../support/shellRouter'

let wrapper: VueWrapper | null = null
let router: ReturnType<typeof shellRouter>

function deck(id: string, title: string, background = { ...DEFAULT_SLIDE_BACKGROUND }): NotationDeck {
  const d = createDefaultDeck()
  d.id = id
  d.title = title
  d.slides[0].background = background
  return d
}

const SUNDAY = deck('deck-sunday', 'Sunday service')
const PICTURES = deck('deck-pictures', 'Picture deck', { type: 'image', value: 'data:image/png;base64,AAAA', textTone: 'light' })

function post(id: string, fields: Partial<CommunityPost> = {}): CommunityPost {
  return {
    id, kind: 'Post', visibility: 'Public', title: '', body: `Body ${id}`, verseRef: null, tags: [], deck: null,
    deckSummary: null, authorDisplayName: 'Ruth', createdAt: '2026-12-13T10:00:00Z', isMine: false, ...fields,
  }
}

/** A small server: two feeds, writes that echo the post back as the author's, reports that the server honours. */
function serve(everyone: CommunityPost[], mine: CommunityPost[] = []) {
  const reported = new Set<string>()
  const transport = fakeTransport((request: SentRequest) => {
    if (request.method === 'GET' && request.path === '/api/community') {
      const list = request.params?.feed === 'mine' ? mine : everyone.filter((p) => !reported.has(p.id))
      return { status: 200, data: list }
    }
    if (request.method === 'POST' && request.path === '/api/community') {
      const created = post(`new-${mine.length + 1}`, { ...(request.body as object), isMine: true, authorDisplayName: 'Me' })
      mine.unshift(created)
      if (created.visibility === 'Public') everyone.unshift(created)
      return { status: 201, data: created }
    }
    const reportMatch = /^\/api\/community\/([^/]+)\/reports$/.exec(request.path)
    if (request.method === 'POST' && reportMatch) {
      reported.add(reportMatch[1])
      return { status: 204 }
    }
    return { status: 404, data: { title: 'Not found', description: 'This community post does not exist.' } }
  })
  apiClient.defaults.adapter = transport.adapter
  return transport
}

beforeEach(async () => {
  const queue = useOToast()
  while (queue.toasts.value.length > 0) queue.dismiss(queue.toasts.value[0].id)
  useMemoryStorage().setItem(NOTATIONS_STORAGE_KEY, JSON.stringify([SUNDAY, PICTURES]))
  setActivePinia(createPinia())
  router = shellRouter()
  router.addRoute({ path: '/community', name: 'community', component: CommunityView })
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

async function open(path = '/community') {
  await router.push(path)
  wrapper = mount({ template: '<RouterView />' }, { global: { plugins: [router] }, attachTo: document.body })
  await flushPromises()
}

const text = () => document.body.textContent!.replace(/\s+/g, ' ')
const buttons = (name: string) =>
  Array.from(document.querySelectorAll<HTMLButtonElement>('button')).filter((b) => b.textContent!.replace(/\s+/g, ' ').trim() === name)
const button = (name: string) => buttons(name)[0]
const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]')
const radio = (name: string) =>
  Array.from(document.querySelectorAll<HTMLButtonElement>('[role="radio"]')).find((b) => b.textContent!.includes(name))!
const toasts = () => useOToast().toasts.value.map((t) => t.title)

async function click(el: HTMLElement) {
  el.click()
  await flushPromises()
}

async function type(label: string, value: string) {
  const field = Array.from(dialog()!.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input, textarea')).find(
    (el) => el.labels?.[0]?.textContent?.includes(label),
  )!
  field.value = value
  field.dispatchEvent(new Event('input'))
  await flushPromises()
}

describe('CommunityView', () => {
  it('opens the deck composer from the notation editor link and drops the two query members', async () => {
    serve([])
    await open('/community?compose=notationDeck&deckId=deck-pictures&from=notes')
    expect(dialog()!.textContent).toContain('New community post')
    expect(radio('Notation deck').getAttribute('aria-checked')).toBe('true')
    expect(dialog()!.querySelector<HTMLSelectElement>('select')!.value).toBe('deck-pictures')
    expect(dialog()!.querySelector<HTMLInputElement>('input')!.value).toBe('Picture deck')
    expect(router.currentRoute.value.query).toEqual({ from: 'notes' })
    expect(dialog()!.textContent).toContain('Preview')
    expect(dialog()!.textContent).toContain('1 slide')
  })

  it('blocks a public deck with an image background until Only me is chosen', async () => {
    serve([])
    await open('/community?compose=notationDeck&deckId=deck-pictures')
    const share = button('Share')
    expect(share.disabled).toBe(false)
    await click(radio('Everyone'))
    expect(share.disabled).toBe(true)
    expect(dialog()!.textContent).toContain('Public notation decks cannot include image or data URL slide backgrounds yet.')
    await click(radio('Only me'))
    expect(share.disabled).toBe(false)
    expect(dialog()!.textContent).not.toContain('Public notation decks cannot')
  })

  it('after sharing a private post from Everyone switches to Mine and shows it', async () => {
    const transport = serve([post('e1')])
    await open()
    await click(button('Post update'))
    await type('Body', '  Prayer meeting moved to Thursday  ')
    await type('Tags', 'sermon, ,sunday,')
    await click(button('Share'))
    const sent = transport.requests.find((r) => r.method === 'POST')!.body
    expect(sent).toMatchObject({ kind: 'Post', visibility: 'Private', body: 'Prayer meeting moved to Thursday', tags: ['sermon', 'sunday'], deck: null })
    expect(toasts()).toContain('Community post shared')
    expect(dialog()).toBeNull()
    expect(document.querySelector('[role="tab"][aria-selected="true"]')!.textContent).toContain('Mine')
    expect(text()).toContain('Prayer meeting moved to Thursday')
    expect(text()).toContain('Only me')
  })

  it('reporting hides a post at once and it stays hidden after a forced refresh', async () => {
    const transport = serve([post('e1', { body: 'Keep me' }), post('e2', { body: 'Report me' }), post('e3', { body: 'Mine', isMine: true })])
    await open()
    // Report only on other people's posts; edit and delete only on one's own.
    expect(buttons('Report')).toHaveLength(2)
    expect(buttons('Edit')).toHaveLength(1)
    const card = document.querySelector<HTMLElement>('[data-post-id="e2"]')!
    await click(Array.from(card.querySelectorAll('button')).find((b) => b.textContent!.trim() === 'Report')!)
    expect(transport.requests.at(-1)).toMatchObject({ method: 'POST', path: '/api/community/e2/reports', body: { reason: 'Reported from community feed' } })
    expect(toasts()).toContain('Post reported')
    expect(text()).not.toContain('Report me')
    await click(button('Refresh'))
    expect(text()).toContain('Keep me')
    expect(text()).not.toContain('Report me')
  })

  it('edits a deck post whose deck left this device by fetching the whole post, with kind and deck locked', async () => {
    const gone = deck('deck-gone', 'Advent')
    const own = post('m1', {
      kind: 'NotationDeck', visibility: 'Private', title: 'Advent recap', body: '', isMine: true,
      deckSummary: { id: 'deck-gone', title: 'Advent', slideCount: 1, firstSlide: null },
    })
    let stored: CommunityPost = own
    let sent: unknown = null
    apiClient.defaults.adapter = fakeTransport((request) => {
      if (request.method === 'GET' && request.path === '/api/community/m1') return { status: 200, data: { ...stored, deck: gone } }
      if (request.method === 'PUT') {
        sent = request.body
        stored = { ...stored, ...(request.body as object), deck: null }
        return { status: 200, data: { ...stored, deck: gone } }
      }
      return { status: 200, data: request.params?.feed === 'mine' ? [stored] : [] }
    }).adapter
    await open()
    await click(document.querySelectorAll<HTMLButtonElement>('[role="tab"]')[1])
    await click(button('Edit'))
    expect(dialog()!.textContent).toContain('Edit community post')
    expect(radio('Post').disabled).toBe(true)
    expect(dialog()!.querySelector<HTMLSelectElement>('select')!.disabled).toBe(true)
    expect(dialog()!.textContent).toContain('Advent')
    await type('Title', 'Advent, week one')
    await click(button('Save changes'))
    expect(toasts()).toContain('Community post updated')
    expect(dialog()).toBeNull()
    // The post keeps its own deck although this device no longer has it.
    expect(sent).toMatchObject({ kind: 'NotationDeck', title: 'Advent, week one', deck: { id: 'deck-gone', title: 'Advent' } })
    expect(text()).toContain('Advent, week one')
  })

  it('shows the empty states and the load error with Retry', async () => {
    const transport = serve([])
    await open()
    expect(text()).toContain('No public posts yet')
    await click(document.querySelectorAll<HTMLButtonElement>('[role="tab"]')[1])
    expect(text()).toContain('No saved community posts')
    apiClient.defaults.adapter = fakeTransport(() => ({ status: 500 })).adapter
    await click(button('Refresh'))
    expect(text()).toContain('Community posts could not load')
    expect(text()).toContain('Failed to load community posts.')
    apiClient.defaults.adapter = transport.adapter
    await click(button('Retry'))
    expect(text()).toContain('No saved community posts')
  })

  it('draws hostile text as text and a hostile deck background as the default', async () => {
    const hostile = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>'
    serve([
      post('h1', {
        kind: 'NotationDeck', title: hostile, body: hostile, tags: [hostile], authorDisplayName: hostile,
        deckSummary: {
          id: 'd', title: hostile, slideCount: 1,
          firstSlide: {
            title: hostile,
            background: { type: 'gradient', value: 'red, url(https://tracker.example/x.png)' },
            elements: [{ kind: 'text', text: hostile, color: 'red; background: url(https://tracker.example/y.png)' }],
          },
        },
      }),
    ])
    await open()
    const card = document.querySelector<HTMLElement>('[data-post-id="h1"]')!
    expect(card.querySelector('img, script')).toBeNull()
    expect(card.textContent).toContain(hostile)
    const stage = card.querySelector<HTMLElement>('.o-notation-canvas')!
    expect(stage.getAttribute('style') ?? '').not.toContain('tracker.example')
    expect(card.innerHTML).not.toContain('tracker.example/x.png')
  })
})
