// Reading the song-pack repository over HTTP: its file listing (the index of
// a pack) and one song file at a time. Both give up after a time limit so a
// stalled connection ends in a message rather than a pack stuck downloading.
import { isPackFileOf, parsePackPath, PACK_FOLDER, type LanguagePackSong, type PackLanguage } from './packFormat'

export interface PackSource {
  /** The code-hosting service's API base. */
  apiBase: string
  /** The base of the repository's files as plain text. */
  rawBase: string
  /** "owner/name". */
  repo: string
  timeoutMs?: number
  fetch?: typeof fetch
}

export const PACK_BRANCH = 'main'
export const PACK_TIMEOUT_MS = 20_000

/** A failure whose message is meant for the user as it is. */
export class PackError extends Error {}

async function getWithin(url: string, init: RequestInit, source: PackSource, what: string): Promise<Response> {
  const timeoutMs = source.timeoutMs ?? PACK_TIMEOUT_MS
  const controller = new AbortController()
  const timer = setTimeout(() => controller.abort(), timeoutMs)
  try {
    return await (source.fetch ?? fetch)(url, { ...init, signal: controller.signal })
  } catch {
    if (controller.signal.aborted) {
      throw new PackError(`The ${what} did not arrive in time. Check your connection.`)
    }
    // The browser names network failures vaguely ("Failed to fetch"); the store says it plainly.
    throw new PackError('')
  } finally {
    clearTimeout(timer)
  }
}

interface TreeEntry {
  path?: unknown
  type?: unknown
}

/** Lists `language`'s songs from the repository's file tree. */
export async function fetchPackIndex(language: PackLanguage, source: PackSource): Promise<LanguagePackSong[]> {
  const url = `${source.apiBase}/repos/${source.repo}/git/trees/HEAD?recursive=1`
  const response = await getWithin(url, { headers: { Accept: 'application/vnd.github+json' } }, source, 'song index')
  if (!response.ok) throw new PackError(`GitHub API error: ${response.status}`)
  let body: unknown
  try {
    body = await response.json()
  } catch {
    throw new PackError('The song index could not be read.')
  }
  const tree = (body as { tree?: unknown } | null)?.tree
  if (!Array.isArray(tree)) throw new PackError('The song index could not be read.')
  const songs: LanguagePackSong[] = []
  for (const entry of tree as TreeEntry[]) {
    if (entry?.type !== 'blob' || typeof entry.path !== 'string' || !isPackFileOf(entry.path, language)) continue
    const song = parsePackPath(entry.path)
    // A name with another language's token only contains "VV <language>" by chance.
    if (song && song.language === language) songs.push(song)
  }
  return songs
}

/** The text of one song file. */
export async function fetchSongText(song: Pick<LanguagePackSong, 'filePath'>, source: PackSource): Promise<string> {
  const fileName = song.filePath.startsWith(PACK_FOLDER) ? song.filePath.slice(PACK_FOLDER.length) : song.filePath
  const url = `${source.rawBase}/${source.repo}/${PACK_BRANCH}/${PACK_FOLDER}${encodeURIComponent(fileName)}`
  const response = await getWithin(url, {}, source, 'song')
  if (!response.ok) throw new PackError(`Failed to fetch song content: ${response.status}`)
  return response.text()
}
