// Build-time settings. Each comes from a VITE_… variable when the front end is
// built; the defaults point at the companion server on this machine. The only
// run-time override is the native test host's `__ORLAVEX_TEST_CONFIG__`, which
// points a test's page at a server on the test's own port.

function setting(value: unknown, fallback: string): string {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback
}

function withoutTrailingSlash(url: string): string {
  return url.replace(/\/+$/, '')
}

const testConfig = (globalThis as { __ORLAVEX_TEST_CONFIG__?: { apiBaseUrl?: unknown } }).__ORLAVEX_TEST_CONFIG__

/** Scheme and host of the Orlavex server; also the base of the realtime hub. */
export const apiBaseUrl = withoutTrailingSlash(
  setting(testConfig?.apiBaseUrl, setting(import.meta.env.VITE_API_BASE_URL, 'http://127.0.0.1:5080')),
)

/** Where the desktop installers are stored. */
export const installerBaseUrl = withoutTrailingSlash(
  setting(import.meta.env.VITE_INSTALLER_BASE_URL, `${apiBaseUrl}/downloads`),
)

/** The list of all published releases; a release's own page is this address + "/tag/v" + version. */
export const releasesUrl = withoutTrailingSlash(setting(import.meta.env.VITE_RELEASES_URL, `${apiBaseUrl}/releases`))

/** The name of the site that publishes the releases, shown as the link text. */
export const releasesSiteName = setting(import.meta.env.VITE_RELEASES_SITE_NAME, 'the release server')
