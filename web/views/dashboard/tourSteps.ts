// The onboarding tour's six steps.

export interface TourStep {
  id: string
  title: string
  description: string
  bullets: string[]
}

export const TOUR_STEPS: TourStep[] = [
  {
    id: 'welcome',
    title: 'Welcome to Orlavex',
    description:
      "Everything you need to study God's Word — Bible reading, journaling, reading plans, and Sunday presentations — all in one place.",
    bullets: [],
  },
  {
    id: 'bible',
    title: 'Read & Study Scripture',
    description:
      'Navigate any book, chapter, or verse instantly. Search passages across the entire Bible and write notes tied directly to the text.',
    bullets: ['Full KJV Bible, works offline', 'Instant full-text search', 'Verse-linked annotations'],
  },
  {
    id: 'plans',
    title: 'Reading Plans',
    description:
      'Build a structured reading schedule or join a plan created by your pastor. Track daily progress and read alongside your congregation.',
    bullets: ['Create custom schedules', 'Join church-wide plans', 'Daily progress tracking'],
  },
  {
    id: 'journal',
    title: 'Verse Journal',
    description:
      'Write reflections anchored to any verse. Organize notes with tags, choose what to share with your church, and revisit insights over time.',
    bullets: ['Linked to specific verses', 'Tags & rich search', 'Private or shareable'],
  },
  {
    id: 'presenter',
    title: 'Sunday Presenter',
    description:
      'Project Bible passages onto any connected display. Build slide decks from your reading plans and control the presentation from one window.',
    bullets: ['Dual-screen display', 'Slide builder from plans', 'Keyboard & remote control'],
  },
  {
    id: 'ready',
    title: "You're all set",
    description:
      'Your study environment is ready. Open the Bible to start reading, create a plan to stay on track, or launch the Presenter for Sunday.',
    bullets: [],
  },
]
