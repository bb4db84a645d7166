// The desktop release the download page offers, read from what a release
// really publishes: the release tool puts the Debian package, the update
// package, their signatures and the manifest latest.json into one downloads
// folder (served by the companion server at /downloads/). The manifest's
// "platforms" name what installed copies update from; its "installers" name
// the package people download for a first install. The page shows that
// package, or says plainly that no release is published, never a guessed link.
import { installerBaseUrl } from '../core/config'

export const MANIFEST_FILE = 'latest.json'
/** The manifest's platform key of the package this page offers. */
export const LINUX_PLATFORM = 'linux-x86_64'

export interface PublishedRelease {
  version: string
  notes: string
  pubDate: string | null
  packageUrl: string
  /** The package's file name, as the link shows it. */
  packageName: string
  /** The minisign signature published beside the package. */
  signatureUrl: string
}

export type ReleaseLookup =
  | { state: 'published'; release: PublishedRelease }
  | { state: 'none' }
  | { state: 'unreachable'; message: string }

export function manifestUrl(base: string = installerBaseUrl): string {
  return `${base.replace(/\/+$/, '')}/${MANIFEST_FILE}`
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null
}

/**
 * The Linux package for a first install a manifest names, or null when it
 * names none. A relative package address is read against the manifest's own
 * address.
 */
export function releaseFromManifest(manifest: unknown, manifestAddress: string): PublishedRelease | null {
  if (!manifest || typeof manifest !== 'object') return null
  const record = manifest as Record<string, unknown>
  const version = text(record.version)
  const installers = record.installers
  if (!version || !installers || typeof installers !== 'object') return null
  const entry = (installers as Record<string, unknown>)[LINUX_PLATFORM]
  if (!entry || typeof entry !== 'object') return null
  const url = text((entry as Record<string, unknown>).url)
  if (!url) return null
  let packageUrl: URL
  try {
    packageUrl = new URL(url, manifestAddress)
  } catch {
    return null
  }
  if (packageUrl.protocol !== 'https:' && packageUrl.protocol !== 'http:') return null
  const packageName = decodeURIComponent(packageUrl.pathname.split('/').pop() || '') || 'package'
  return {
    version: version.replace(/^v/, ''),
    notes: text(record.notes) ?? '',
    pubDate: text(record.pub_date),
    packageUrl: packageUrl.href,
    packageName,
    signatureUrl: `${packageUrl.href}.minisig`,
  }
}

/** Asks the downloads folder for its manifest. A missing manifest means no release yet. */
export async function loadPublishedRelease(
  fetchImpl: typeof fetch = (...args) => fetch(...args),
  base: string = installerBaseUrl,
): Promise<ReleaseLookup> {
  const address = manifestUrl(base)
  let response: Response
  try {
    response = await fetchImpl(address, { cache: 'no-store', credentials: 'omit' })
  } catch {
    return { state: 'unreachable', message: 'The download server could not be reached. Please try again later.' }
  }
  if (response.status === 404) return { state: 'none' }
  if (!response.ok) {
    return { state: 'unreachable', message: `The download server answered with status ${response.status}.` }
  }
  let manifest: unknown
  try {
    manifest = await response.json()
  } catch {
    return { state: 'none' }
  }
  const release = releaseFromManifest(manifest, new URL(address, globalThis.location?.href).href)
  return release ? { state: 'published', release } : { state: 'none' }
}
