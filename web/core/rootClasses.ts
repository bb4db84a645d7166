// Classes on the document's root element that depend on where the client runs.
import type { PlatformFlags } from './platform'

/** Behind the window's own material on Windows, where the webview is not see-through. */
export const WINDOWS_NATIVE_BACKGROUND = 'rgb(2, 6, 23)'

export function applyRootClasses(
  root: HTMLElement,
  mount: HTMLElement | null,
  flags: Pick<PlatformFlags, 'isNativeShell' | 'isMacPlatform' | 'isWindowsPlatform'>,
  hash: string,
): void {
  root.classList.toggle('is-desktop', flags.isNativeShell)
  root.classList.toggle('is-mac', flags.isMacPlatform)
  root.classList.toggle('is-windows', flags.isWindowsPlatform)
  root.classList.toggle('is-presenter-display', hash.startsWith('#/presenter-display'))
  if (mount && flags.isNativeShell && flags.isWindowsPlatform) {
    mount.style.background = WINDOWS_NATIVE_BACKGROUND
  }
}
