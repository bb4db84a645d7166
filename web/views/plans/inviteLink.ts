// Invite links point at a plan's detail screen on the page's own origin: an
// http(s) address in a browser, the app's own scheme inside the desktop app.
// Whatever hands such a link to a running app only needs the plan id back.

/** The link that opens a plan: origin, "/#/plans/" and the plan id. */
export function inviteLinkFor(origin: string, planId: string): string {
  return `${origin}/#/plans/${planId}`
}

const INVITE_HASH = /^#\/plans\/([^/?#]+)\/?(?:\?.*)?$/

/** The plan id an invite link names, or null for any other address. */
export function planIdFromInviteLink(link: string): string | null {
  let url: URL
  try {
    url = new URL(link.trim())
  } catch {
    return null
  }
  if (url.pathname !== '/' && url.pathname !== '') return null
  const match = INVITE_HASH.exec(url.hash)
  if (!match) return null
  try {
    const id = decodeURIComponent(match[1]).trim()
    return id || null
  } catch {
    return null
  }
}
