// Every address the front end talks to, in one place. Each comes from a
// VITE_… variable when the front end is built; the defaults follow the
// Orlavex server's address, which itself defaults to the companion server on
// this machine. A front end built for another server therefore asks that
// server for everything, Bible passages included, unless a setting of its own
// says otherwise.

/** Set before any page script runs by the native host's test build only. */
export interface TestConfig {
  apiBaseUrl?: unknown
}

declare global {
  interface Window {
    __ORLAVEX_TEST_CONFIG__?: TestConfig
  }
}

/**
 * The build's VITE_… variables; read here: VITE_API_BASE_URL,
 * VITE_BIBLE_API_BASE, VITE_INSTALLER_BASE_URL, VITE_SONG_PACK_REPO,
 * VITE_SONG_PACK_API_BASE, VITE_SONG_PACK_RAW_BASE.
 */
export type AddressSettings = Readonly<Record<string, unknown>>

export interface Addresses {
  /** Scheme and host of the Orlavex server; also the base of the realtime hub. */
  apiBaseUrl: string
  /** The Bible-text web service: the server's passage endpoint unless set on its own. */
  bibleApiBase: string
  /** Where the desktop installers are stored. */
  installerBaseUrl: string
  /** Owner and name ("owner/name") of the repository holding the language song packs. */
  songPackRepo: string
  /** The code-hosting service's API, which lists the repository's files. */
  songPackApiBase: string
  /** Where the repository's files are read as plain text. */
  songPackRawBase: string
}

export const DEFAULT_SONG_PACK_REPO = 'orlavex/song-packs'

export const DEFAULT_API_BASE_URL = 'http://127.0.0.1:5080'

function setting(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null
}

function withoutTrailingSlash(url: string): string {
  return url.replace(/\/+$/, '')
}

export function resolveAddresses(settings: AddressSettings, testConfig?: TestConfig | null): Addresses {
  // The native end-to-end tests start the server on a free port and cannot
  // rebuild the embedded front end for it, so their host build names the
  // server here before the page runs. Nothing else sets it.
  const apiBaseUrl = withoutTrailingSlash(
    setting(testConfig?.apiBaseUrl) ?? setting(settings.VITE_API_BASE_URL) ?? DEFAULT_API_BASE_URL,
  )
  const derived = (value: unknown, fallback: string) => withoutTrailingSlash(setting(value) ?? fallback)
  return {
    apiBaseUrl,
    bibleApiBase: derived(settings.VITE_BIBLE_API_BASE, `${apiBaseUrl}/bible`),
    installerBaseUrl: derived(settings.VITE_INSTALLER_BASE_URL, `${apiBaseUrl}/downloads`),
    songPackRepo: setting(settings.VITE_SONG_PACK_REPO)?.replace(/^\/+|\/+$/g, '') || DEFAULT_SONG_PACK_REPO,
    songPackApiBase: derived(settings.VITE_SONG_PACK_API_BASE, `${apiBaseUrl}/song-packs/api`),
    songPackRawBase: derived(settings.VITE_SONG_PACK_RAW_BASE, `${apiBaseUrl}/song-packs/raw`),
  }
}

function testConfig(): TestConfig | null {
  return typeof window === 'undefined' ? null : (window.__ORLAVEX_TEST_CONFIG__ ?? null)
}

export const {
  apiBaseUrl,
  bibleApiBase,
  installerBaseUrl,
  songPackRepo,
  songPackApiBase,
  songPackRawBase,
} = resolveAddresses(
  import.meta.env,
  testConfig(),
)
