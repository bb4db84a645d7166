import { describe, expect, it, vi } from 'vitest'
import {
  BIBLE_BOOKS,
  bookSlug,
  createBibleService,
  type BibleServiceDeps,
} from '@/bible/bibleService'

const BASE = 'http://bible.test/bible'

/** A web service that answers every passage with `count` verses of the named book. */
function webService(options: { status?: number; verses?: (url: URL) => unknown[] } = {}) {
  const calls: string[] = []
  const fetchImpl = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input)
    calls.push(url)
    if (init?.signal?.aborted) throw new DOMException('The operation was aborted.', 'AbortError')
    if (options.status && options.status !== 200) return new Response('{"error":"not found"}', { status: options.status })
    const verses = options.verses?.(new URL(url)) ?? [
      { book_name: 'John', chapter: 3, verse: 16, text: '  For God so loved the world \n' },
      { book_name: 'John', chapter: 3, verse: 17, text: 'For God sent not his Son' },
    ]
    return new Response(JSON.stringify({ reference: 'x', verses }), { status: 200 })
  })
  return { fetch: fetchImpl as unknown as typeof fetch, calls, fetchMock: fetchImpl }
}

function service(deps: Partial<BibleServiceDeps> = {}) {
  const web = webService()
  let clock = 1_000_000
  const svc = createBibleService({ isNative: false, baseUrl: BASE, fetch: web.fetch, now: () => clock, ...deps })
  return { svc, web, advance: (ms: number) => (clock += ms) }
}

describe('book table', () => {
  it('holds the 66 books and 1,189 chapters with the web-service slugs', () => {
    expect(BIBLE_BOOKS).toHaveLength(66)
    expect(BIBLE_BOOKS.reduce((sum, b) => sum + b.chapters, 0)).toBe(1189)
    expect(BIBLE_BOOKS.filter((b) => b.testament === 'OT')).toHaveLength(39)
    const slugs = Object.fromEntries(BIBLE_BOOKS.map((b) => [b.shortName, bookSlug(b)]))
    expect(slugs).toMatchObject({ '1SA': '1+samuel', SNG: 'song+of+solomon', JHN: 'john', '3JN': '3+john' })
  })

  it('cannot be changed by callers', () => {
    expect(() => ((BIBLE_BOOKS[0] as { chapters: number }).chapters = 1)).toThrow()
  })
})

describe('getBooks', () => {
  it('outside the host, and inside it with an empty or failing native list, is the built-in table', async () => {
    const invoke = vi.fn()
    expect(await service({ invoke }).svc.getBooks()).toEqual(BIBLE_BOOKS)
    expect(invoke).not.toHaveBeenCalled()

    invoke.mockResolvedValueOnce([])
    expect(await service({ isNative: true, invoke }).svc.getBooks()).toHaveLength(66)
    invoke.mockRejectedValueOnce('database is locked')
    expect(await service({ isNative: true, invoke }).svc.getBooks()).toHaveLength(66)
  })

  it('inside the host returns the native list unchanged', async () => {
    const nt = [{ shortName: 'MAT', longName: 'Matthew', chapters: 28, testament: 'NT' }]
    const invoke = vi.fn().mockResolvedValue(nt)
    expect(await service({ isNative: true, invoke }).svc.getBooks()).toBe(nt)
    expect(invoke).toHaveBeenCalledWith('get_book_list', {})
  })
})

describe('getChapter', () => {
  it.each([
    ['JUD', 1, 'KJV', `${BASE}/jude?translation=kjv`],
    ['JHN', 3, 'KJV', `${BASE}/john+3?translation=kjv`],
    ['1sa', 17, 'WEB', `${BASE}/1+samuel+17?translation=web`],
    ['SNG', 2, 'oeb-us', `${BASE}/song+of+solomon+2?translation=oeb-us`],
    ['PSA', 23, 'A&B', `${BASE}/psalms+23?translation=a%26b`],
  ])('%s %i in %s is fetched from %s', async (book, chapter, translation, url) => {
    const { svc, web } = service()
    await svc.getChapter(book, chapter, translation)
    expect(web.calls).toEqual([url])
  })

  it('maps the service verses, trims their text and keeps the book code as passed', async () => {
    const { svc, web } = service()
    const chapter = await svc.getChapter('jhn', 3)
    expect(chapter).toEqual({
      book: 'jhn',
      chapter: 3,
      verses: [
        { book: 'John', chapter: 3, verse: 16, text: 'For God so loved the world' },
        { book: 'John', chapter: 3, verse: 17, text: 'For God sent not his Son' },
      ],
    })
    // A plain GET without credentials.
    expect(web.fetchMock.mock.calls[0][1]).toMatchObject({ method: 'GET', credentials: 'omit' })
  })

  it('asks the native store first, with the arguments unchanged, and returns its records untouched', async () => {
    const rows = [{ book: 'John', bookShort: 'JHN', chapter: 3, verse: 16, text: ' For God ', translation: 'WEB' }]
    const invoke = vi.fn().mockResolvedValue(rows)
    const { svc, web } = service({ isNative: true, invoke })
    expect(await svc.getChapter('JHN', 3, 'WEB')).toEqual({ book: 'JHN', chapter: 3, verses: rows })
    expect(invoke).toHaveBeenCalledWith('get_chapter', { book: 'JHN', chapter: 3, translation: 'WEB' })
    expect(web.calls).toEqual([])
  })

  it('falls back to the web service when the native store is empty or fails', async () => {
    const invoke = vi.fn().mockResolvedValueOnce([]).mockRejectedValueOnce('no such table: verses')
    const { svc, web } = service({ isNative: true, invoke })
    await svc.getChapter('JHN', 3, 'WEB')
    await svc.getChapter('JHN', 4, 'WEB')
    expect(web.calls).toEqual([`${BASE}/john+3?translation=web`, `${BASE}/john+4?translation=web`])
  })

  it('asks the native store even when the chapter is cached', async () => {
    const invoke = vi.fn().mockResolvedValue([])
    const { svc } = service({ isNative: true, invoke })
    await svc.getChapter('JHN', 3)
    await svc.getChapter('JHN', 3)
    expect(invoke).toHaveBeenCalledTimes(2)
  })

  it('fails for a code without a slug', async () => {
    const { svc, web } = service()
    await expect(svc.getChapter('XYZ', 1)).rejects.toThrow(/^Unknown book: XYZ$/)
    await expect(svc.getVerse('xyz', 1, 1)).rejects.toThrow(/^Unknown book: xyz$/)
    expect(web.calls).toEqual([])
  })

  it('reports a non-success reply with its status and caches nothing', async () => {
    const failing = webService({ status: 404 })
    const svc = createBibleService({ isNative: false, baseUrl: BASE, fetch: failing.fetch, now: () => 0 })
    await expect(svc.getChapter('JHN', 99)).rejects.toThrow(/error 404$/)
    await expect(svc.getChapter('JHN', 99)).rejects.toThrow(/error 404$/)
    expect(failing.calls).toHaveLength(2)
  })

  it('passes network failures, aborts and bad JSON through unchanged', async () => {
    const offline = new TypeError('Failed to fetch')
    const svc = createBibleService({ isNative: false, baseUrl: BASE, fetch: vi.fn().mockRejectedValue(offline) })
    await expect(svc.getChapter('JHN', 3)).rejects.toBe(offline)

    const { svc: aborting } = service()
    const controller = new AbortController()
    controller.abort()
    await expect(aborting.getChapter('JHN', 3, 'KJV', controller.signal)).rejects.toMatchObject({ name: 'AbortError' })

    const garbled = createBibleService({
      isNative: false,
      baseUrl: BASE,
      fetch: vi.fn().mockResolvedValue(new Response('<html>', { status: 200 })),
    })
    await expect(garbled.getChapter('JHN', 3)).rejects.toBeInstanceOf(SyntaxError)
  })
})

describe('chapter cache', () => {
  it('shares one entry across letter case; the first caller\'s code stays in its result', async () => {
    const { svc, web } = service()
    expect((await svc.getChapter('jhn', 3, 'kjv')).book).toBe('jhn')
    expect((await svc.getChapter('JHN', 3, 'KJV')).book).toBe('jhn')
    expect(web.calls).toHaveLength(1)
  })

  it('hands out independent copies', async () => {
    const { svc } = service()
    const first = await svc.getChapter('JHN', 3)
    first.verses[0].text = 'changed by the caller'
    const second = await svc.getChapter('JHN', 3)
    const third = await svc.getChapter('JHN', 3)
    expect(second).not.toBe(third)
    expect(second.verses[0]).not.toBe(third.verses[0])
    second.verses[0].text = 'changed again'
    expect(third.verses[0].text).toBe('For God so loved the world')
  })

  it('serves an entry 180000 ms old and refetches at 180001 ms', async () => {
    const { svc, web, advance } = service()
    await svc.getChapter('JHN', 3)
    advance(180_000)
    await svc.getChapter('JHN', 3)
    expect(web.calls).toHaveLength(1)
    advance(1)
    await svc.getChapter('JHN', 3)
    expect(web.calls).toHaveLength(2)
  })

  it('evicts the first chapter inserted when an 81st arrives, even if it was just read', async () => {
    const { svc, web } = service()
    for (let chapter = 1; chapter <= 80; chapter++) await svc.getChapter('PSA', chapter)
    await svc.getChapter('PSA', 1) // a read does not renew it
    await svc.getChapter('PSA', 2)
    expect(web.calls).toHaveLength(80)

    await svc.getChapter('PSA', 81)
    await svc.getChapter('PSA', 2) // still cached
    expect(web.calls).toHaveLength(81)
    await svc.getChapter('PSA', 1) // gone
    expect(web.calls).toHaveLength(82)
  })

  it('does not cache single verses', async () => {
    const { svc, web } = service()
    await svc.getVerse('JHN', 3, 16)
    await svc.getVerse('JHN', 3, 16)
    expect(web.calls).toHaveLength(2)
  })
})

describe('getVerse', () => {
  it.each([
    ['JHN', 3, 16, 'KJV', `${BASE}/john+3:16?translation=kjv`],
    ['JUD', 1, 3, 'KJV', `${BASE}/jude+1:3?translation=kjv`],
    ['2co', 5, 17, 'WEB', `${BASE}/2+corinthians+5:17?translation=web`],
  ])('%s %i:%i is fetched from the passage path', async (book, chapter, verse, translation, url) => {
    const { svc, web } = service()
    expect(await svc.getVerse(book, chapter, verse, translation)).toEqual({
      book: 'John',
      chapter: 3,
      verse: 16,
      text: 'For God so loved the world',
    })
    expect(web.calls).toEqual([url])
  })

  it('fails with "Verse not found" when the service has no verse', async () => {
    const empty = webService({ verses: () => [] })
    const svc = createBibleService({ isNative: false, baseUrl: BASE, fetch: empty.fetch })
    await expect(svc.getVerse('JHN', 3, 99)).rejects.toThrow(/^Verse not found: JHN 3:99$/)
  })

  it('returns any native record unchanged and falls through on null', async () => {
    const record = { book: 'John', bookShort: 'JHN', chapter: 3, verse: 16, text: 'x', translation: 'WEB' }
    const invoke = vi.fn().mockResolvedValueOnce(record).mockResolvedValueOnce(null)
    const { svc, web } = service({ isNative: true, invoke })
    expect(await svc.getVerse('JHN', 3, 16, 'WEB')).toBe(record)
    expect(invoke).toHaveBeenCalledWith('get_verse', { book: 'JHN', chapter: 3, verse: 16, translation: 'WEB' })
    await svc.getVerse('JHN', 3, 16, 'WEB')
    expect(web.calls).toEqual([`${BASE}/john+3:16?translation=web`])
  })
})

describe('search', () => {
  const SERVER = 'http://server.test'
  const hits = [{ book: 'John', bookShort: 'JHN', chapter: 3, verse: 16, text: 'loved', translation: 'KJV' }]

  /** A server whose search endpoint answers with `reply` (a status, a body, or a thrown failure). */
  function server(reply: { status?: number; verses?: unknown; fail?: boolean }) {
    const calls: string[] = []
    const fetchImpl = vi.fn(async (input: RequestInfo | URL) => {
      calls.push(String(input))
      if (reply.fail) throw new TypeError('Failed to fetch')
      return new Response(JSON.stringify({ verses: reply.verses ?? [] }), { status: reply.status ?? 200 })
    })
    return { fetch: fetchImpl as unknown as typeof fetch, calls }
  }

  it('outside the host asks the server for the whole Bible, query and translation encoded', async () => {
    const web = server({ verses: hits })
    const svc = createBibleService({ isNative: false, fetch: web.fetch, searchBaseUrl: SERVER })
    expect(await svc.search('faith & love', 'WEB')).toEqual(hits)
    expect(web.calls).toEqual([`${SERVER}/api/bible/search?query=faith%20%26%20love&translation=WEB`])
  })

  it.each([
    ['an unreachable server', { fail: true }],
    ['a refusal', { status: 404 }],
    ['a body without verses', { verses: 'nope' }],
  ])('outside the host, %s is no answer: null, and search() is empty without failing', async (_, reply) => {
    const svc = createBibleService({ isNative: false, fetch: server(reply).fetch, searchBaseUrl: SERVER })
    expect(await svc.searchWholeBible('love')).toBeNull()
    expect(await svc.search('love')).toEqual([])
  })

  it('inside the host a non-empty native answer wins without asking the server', async () => {
    const web = server({ verses: [] })
    const invoke = vi.fn().mockResolvedValueOnce(hits)
    const svc = createBibleService({ isNative: true, invoke, fetch: web.fetch, searchBaseUrl: SERVER })
    expect(await svc.search('love', 'WEB')).toBe(hits)
    expect(invoke).toHaveBeenCalledWith('search_verses', { query: 'love', translation: 'WEB' })
    expect(web.calls).toEqual([])
  })

  it('inside the host an empty or failed native answer asks the server; an empty local answer still counts', async () => {
    const invoke = vi.fn().mockRejectedValueOnce('boom').mockResolvedValueOnce([]).mockRejectedValueOnce('boom')
    const up = createBibleService({ isNative: true, invoke, fetch: server({ verses: hits }).fetch, searchBaseUrl: SERVER })
    expect(await up.searchWholeBible('love')).toEqual(hits)
    const down = createBibleService({ isNative: true, invoke, fetch: server({ fail: true }).fetch, searchBaseUrl: SERVER })
    expect(await down.searchWholeBible('zebra')).toEqual([]) // the local store searched and found nothing
    expect(await down.searchWholeBible('zebra')).toBeNull() // neither could answer
  })
})
