// What changed in each release, newest first.

export type ChangeKind = 'feature' | 'improvement' | 'fix'

export interface ReleaseNote {
  version: string
  date: string
  tag: 'Latest' | 'Beta'
  changes: { kind: ChangeKind; text: string }[]
}

export const CHANGE_LABELS: Record<ChangeKind, string> = { feature: 'New', improvement: 'Improved', fix: 'Fixed' }

export const RELEASE_NOTES: ReleaseNote[] = [
  {
    version: '1.0.0',
    date: 'May 2025',
    tag: 'Latest',
    changes: [
      { kind: 'feature', text: 'Full KJV Bible reader with chapter navigation and offline support' },
      { kind: 'feature', text: 'Reading plans — create, publish, share, and track daily progress' },
      { kind: 'feature', text: 'Verse journal with tags, filtering, and Scripture linking' },
      { kind: 'feature', text: 'Sunday Presenter with dual-screen display and slide builder' },
      { kind: 'feature', text: 'Church community plans shared across your congregation' },
      { kind: 'feature', text: 'Live collaboration for church teams' },
      { kind: 'improvement', text: "Dashboard with reading stats, today's plan, and quick access" },
      { kind: 'improvement', text: 'Command palette (⌘K) for instant navigation across the app' },
      { kind: 'improvement', text: 'Dark mode support' },
    ],
  },
  {
    version: '0.9.0',
    date: 'March 2025',
    tag: 'Beta',
    changes: [
      { kind: 'feature', text: 'Initial beta release of the Bible reader' },
      { kind: 'feature', text: 'Reading plan scaffolding with draft and publish support' },
      { kind: 'feature', text: 'User accounts, registration, and profile setup' },
      { kind: 'improvement', text: 'Native desktop app for macOS and Windows' },
      { kind: 'fix', text: 'Reliable offline access for Bible reading' },
    ],
  },
]
