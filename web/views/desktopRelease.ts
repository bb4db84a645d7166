// The desktop release offered on the download page and where its files live.
import { installerBaseUrl, releasesUrl } from '../core/config'

export const RELEASE_VERSION = '0.1.5'

export interface DesktopInstallers {
  macAppleSilicon: string
  macIntel: string
  windowsInstaller: string
  windowsPackage: string
}

/** The four installer addresses of a release: base address, "/", file name. */
export function installerLinks(version: string = RELEASE_VERSION, base: string = installerBaseUrl): DesktopInstallers {
  const root = base.replace(/\/+$/, '')
  const stem = `Orlavex_${version}`
  return {
    macAppleSilicon: `${root}/${stem}_aarch64.dmg`,
    macIntel: `${root}/${stem}_x64.dmg`,
    windowsInstaller: `${root}/${stem}_x64-setup.exe`,
    windowsPackage: `${root}/${stem}_x64_en-US.msi`,
  }
}

export function releaseNotesUrl(version: string = RELEASE_VERSION, releases: string = releasesUrl): string {
  return `${releases}/tag/v${version}`
}
