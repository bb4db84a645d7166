// @vitest-environment node
// The pack download over real HTTP: a fixture repository on loopback answers
// the file listing and the song files as the code-hosting service does.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http'
import type { AddressInfo } from 'node:net'
import { createPinia, setActivePinia } from 'pinia'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { useLanguageSongsStore } from '@/presentation/songs/languageSongsStore'
import { fetchPackIndex, type PackSource } from '@/presentation/songs/packRepository'

const TREE = {
  sha: 'f00d',
  truncated: false,
  tree: [
    { path: 'txt', type: 'tree' },
    { path: 'txt/12 Yesu Nallavan VV Malayalam 2019 345.txt', type: 'blob' },
    { path: 'txt/7 Yesu Nallavan യേശു നല്ലവൻ VV Malayalam 2021 88.txt', type: 'blob' },
    { path: 'txt/3 Karthar En Meippar VV Tamil 2020 17.txt', type: 'blob' },
    { path: 'txt/9 Not A Song File VV Malayalam.txt', type: 'blob' },
    { path: 'docs/1 Readme VV Malayalam 2019 1.txt', type: 'blob' },
    { path: 'txt/4 Folder VV Malayalam 2019 4.txt', type: 'tree' },
  ],
}

type Route = (req: IncomingMessage, res: ServerResponse) => void
let route: Route
let server: Server
let base: string
const seen: { url: string; accept: string | undefined }[] = []

beforeAll(async () => {
  server = createServer((req, res) => {
    seen.push({ url: req.url ?? '', accept: req.headers.accept })
    route(req, res)
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
})
afterAll(async () => {
  server.closeAllConnections()
  await new Promise((resolve) => server.close(resolve))
})

beforeEach(() => setActivePinia(createPinia()))

const source = (timeoutMs = 2000): PackSource => ({ apiBase: `${base}/api`, rawBase: `${base}/raw`, repo: 'choir/packs', timeoutMs })

/** The store, reading from the fixture repository. */
function packs(timeoutMs?: number) {
  const store = useLanguageSongsStore()
  store.useSource(source(timeoutMs))
  return store
}

describe('pack download over HTTP', () => {
  it('installs one language\'s songs from the tree and reads a song by its encoded name', async () => {
    seen.length = 0
    route = (req, res) => {
      if (req.url === '/api/repos/choir/packs/git/trees/HEAD?recursive=1') {
        res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(TREE))
      } else if (req.url === `/raw/choir/packs/main/txt/${encodeURIComponent('7 Yesu Nallavan യേശു നല്ലവൻ VV Malayalam 2021 88.txt')}`) {
        res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8' }).end('1 യേശു നല്ലവൻ\n')
      } else {
        res.writeHead(404).end()
      }
    }
    const store = packs()
    await store.downloadPack('Malayalam')
    expect(store.packs.Malayalam.status).toBe('ready')
    const songs = store.packs.Malayalam.songs
    expect(songs.map((song) => [song.id, song.title, song.nativeTitle])).toEqual([
      ['lang-malayalam-345', 'Yesu Nallavan', ''],
      ['lang-malayalam-88', 'Yesu Nallavan', 'യേശു നല്ലവൻ'],
    ])
    expect(seen[0].accept).toBe('application/vnd.github+json')
    expect(await store.getSongSections(songs[1])).toEqual([{ type: 'verse', label: 'Verse 1', text: 'യേശു നല്ലവൻ' }])
    await expect(store.getSongSections(songs[0])).rejects.toThrow('Failed to fetch song content: 404')
  })

  it('names the status of a refused listing', async () => {
    route = (_req, res) => {
      res.writeHead(403, { 'Content-Type': 'application/json' }).end('{"message":"API rate limit exceeded"}')
    }
    const store = packs()
    await store.downloadPack('Tamil')
    expect(store.packs.Tamil).toMatchObject({ status: 'error', error: 'GitHub API error: 403', songs: [] })
  })

  it('gives up on a listing that never arrives', async () => {
    route = () => {} // holds the request open
    const store = packs(200)
    await store.downloadPack('Hindi')
    expect(store.packs.Hindi).toMatchObject({
      status: 'error',
      error: 'The song index did not arrive in time. Check your connection.',
    })
  })

  it('refuses a listing that is not a file tree', async () => {
    route = (_req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' }).end('<html>maintenance</html>')
    }
    await expect(fetchPackIndex('Tamil', source())).rejects.toThrow('The song index could not be read.')
  })
})
