// The settings screen's sections, in the order the section list shows them
// under their group headings. An item may also name a route to open with it.
export type SettingsSectionId =
  | 'profile'
  | 'security'
  | 'notifications'
  | 'bible-translations'
  | 'presenter-prefs'
  | 'songs-media'
  | 'appearance'
  | 'tokens'

export interface SettingsSection {
  id: SettingsSectionId
  group: string
  label: string
  subtitle: string
  /** A route opened as well when the item is chosen. */
  route?: string
}

export const SETTINGS_SECTIONS: readonly SettingsSection[] = [
  { id: 'profile', group: 'Account', label: 'Profile', subtitle: 'Update how you appear to your church family.' },
  { id: 'security', group: 'Account', label: 'Security', subtitle: 'Manage password and active sessions.' },
  { id: 'notifications', group: 'Account', label: 'Notifications', subtitle: 'Choose what we email or push to you.' },
  {
    id: 'bible-translations',
    group: 'Scripture',
    label: 'Bible & translations',
    subtitle: 'Choose defaults, add translations to your library, and prepare parallel reading.',
  },
  {
    id: 'presenter-prefs',
    group: 'Scripture',
    label: 'Presenter',
    subtitle: 'Projection backdrop, type size, and optional translation override for Sunday worship.',
  },
  {
    id: 'songs-media',
    group: 'Scripture',
    label: 'Songs & media',
    subtitle: 'Manage worship song libraries, language packs, and projection settings for Sunday service.',
  },
  { id: 'appearance', group: 'Study', label: 'Appearance', subtitle: 'Theme and visual preferences.' },
  { id: 'tokens', group: 'Study', label: 'API tokens', subtitle: 'Tokens for integrating with the Orlavex API.' },
]

/** The sections grouped under their headings, in order. */
export function groupedSections(sections: readonly SettingsSection[] = SETTINGS_SECTIONS) {
  const groups: { heading: string; items: SettingsSection[] }[] = []
  for (const section of sections) {
    const last = groups[groups.length - 1]
    if (last && last.heading === section.group) last.items.push(section)
    else groups.push({ heading: section.group, items: [section] })
  }
  return groups
}

export function sectionHeading(id: string): { title: string; subtitle: string } {
  const section = SETTINGS_SECTIONS.find((item) => item.id === id)
  return section ? { title: section.label, subtitle: section.subtitle } : { title: 'Settings', subtitle: '' }
}
