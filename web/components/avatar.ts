// Initials and colour of an avatar without a picture.

export const AVATAR_COLORS = ['sky', 'violet', 'emerald', 'amber', 'rose', 'indigo', 'teal', 'fuchsia'] as const
export type AvatarColor = (typeof AVATAR_COLORS)[number]

/** First character of each of the first two words, upper-cased; "?" for a blank name. */
export function avatarInitials(name: string | null | undefined): string {
  const words = (name ?? '').split(' ').filter((word) => word !== '')
  const initials = words
    .slice(0, 2)
    .map((word) => Array.from(word)[0])
    .join('')
    .toUpperCase()
  return initials || '?'
}

export function avatarColor(initials: string): AvatarColor {
  const code = initials.codePointAt(0) ?? 0
  return AVATAR_COLORS[code % AVATAR_COLORS.length]
}
