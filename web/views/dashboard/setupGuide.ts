// The three-step setup guide on the dashboard and what it remembers.
import { storageGet, storageSetJson } from '../../core/storage'

export const SETUP_GUIDE_KEY = 'orlavex:setup-guide'

export type SetupStepId = 'profile' | 'plan' | 'invite'

export interface SetupGuideState {
  dismissed: boolean
  skipped: SetupStepId[]
}

/** What the steps are judged on. */
export interface SetupFacts {
  displayName: string | null | undefined
  planCount: number
  churchId: string | null | undefined
}

export interface SetupStep {
  id: SetupStepId
  title: string
  description: string
  routeName: string
  button: string
  isComplete: (facts: SetupFacts) => boolean
}

export const SETUP_STEPS: readonly SetupStep[] = [
  {
    id: 'profile',
    title: 'Set up your profile',
    description: 'Add your display name so your church family knows who you are.',
    routeName: 'settings',
    button: 'Open settings',
    isComplete: (facts) => !!facts.displayName?.trim(),
  },
  {
    id: 'plan',
    title: 'Begin a reading plan',
    description: 'Walk through Scripture day-by-day, on your own or with friends. You can build your own or join one.',
    routeName: 'plans',
    button: 'Browse plans',
    isComplete: (facts) => facts.planCount > 0,
  },
  {
    id: 'invite',
    title: 'Invite your congregation',
    description: 'Share verse notes, reading plans, and Sunday slides with your church community.',
    routeName: 'community',
    button: 'View community',
    isComplete: (facts) => !!facts.churchId,
  },
]

const STEP_IDS = new Set<string>(SETUP_STEPS.map((step) => step.id))

export const defaultSetupGuide = (): SetupGuideState => ({ dismissed: false, skipped: [] })

/** Reads the stored state; anything missing or unreadable falls back field by field. */
export function readSetupGuide(): SetupGuideState {
  const raw = storageGet(SETUP_GUIDE_KEY)
  if (!raw) return defaultSetupGuide()
  let parsed: unknown
  try {
    parsed = JSON.parse(raw)
  } catch {
    return defaultSetupGuide()
  }
  if (!parsed || typeof parsed !== 'object') return defaultSetupGuide()
  const value = parsed as { dismissed?: unknown; skipped?: unknown }
  const skipped = Array.isArray(value.skipped)
    ? [...new Set(value.skipped.filter((id): id is SetupStepId => typeof id === 'string' && STEP_IDS.has(id)))]
    : []
  return { dismissed: value.dismissed === true, skipped }
}

export function writeSetupGuide(state: SetupGuideState): void {
  storageSetJson(SETUP_GUIDE_KEY, state)
}

export function isStepDone(step: SetupStep, facts: SetupFacts, state: SetupGuideState): boolean {
  return step.isComplete(facts) || state.skipped.includes(step.id)
}

export function remainingSteps(facts: SetupFacts, state: SetupGuideState): SetupStep[] {
  return SETUP_STEPS.filter((step) => !isStepDone(step, facts, state))
}

export function remainingLabel(remaining: number): string {
  return remaining === 0 ? 'All steps complete' : `${remaining} of ${SETUP_STEPS.length} steps remaining`
}

/** The step opened when the screen opens: the first one neither skipped nor complete. */
export function firstOpenStep(facts: SetupFacts, state: SetupGuideState): SetupStepId | null {
  return SETUP_STEPS.find((step) => !isStepDone(step, facts, state))?.id ?? null
}

/** Skips a step; the step opened next is the first one not skipped, complete or not. */
export function skipStep(state: SetupGuideState, id: SetupStepId): { state: SetupGuideState; expanded: SetupStepId | null } {
  const skipped = state.skipped.includes(id) ? state.skipped : [...state.skipped, id]
  const next = { ...state, skipped }
  return { state: next, expanded: SETUP_STEPS.find((step) => !skipped.includes(step.id))?.id ?? null }
}
