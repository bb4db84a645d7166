// The emoji and colour a member gives each plan. They live only on this
// device, so whatever another build or a hand edit left in storage is
// repaired entry by entry on reading instead of being trusted.
import { ref } from 'vue'
import { storageGetJson, storageSetJson } from '../../core/storage'

export const PLAN_PRESENTATION_KEY = 'orlavex:plan-presentation'

export const PLAN_EMOJIS = [
  '📖', '🙏', '✝️', '🕊️', '🌿', '🌟', '🔥', '👑', '⛪', '🎵', '📜', '🌅', '💡', '🌊', '🎺', '🕯️',
] as const

export interface PlanColor {
  id: string
  label: string
  hex: string
}

export const PLAN_COLORS: readonly PlanColor[] = Object.freeze([
  { id: 'brand', label: 'Indigo', hex: '#3b6bff' },
  { id: 'emerald', label: 'Emerald', hex: '#059669' },
  { id: 'amber', label: 'Amber', hex: '#d97706' },
  { id: 'rose', label: 'Rose', hex: '#e11d48' },
  { id: 'violet', label: 'Violet', hex: '#7c3aed' },
  { id: 'slate', label: 'Slate', hex: '#475569' },
])

export interface PlanPresentation {
  emoji: string
  colorId: string
}

export const DEFAULT_PRESENTATION: Readonly<PlanPresentation> = Object.freeze({ emoji: PLAN_EMOJIS[0], colorId: 'brand' })

type PresentationMap = Record<string, PlanPresentation>

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

function sanitizeRecord(value: Record<string, unknown>): PlanPresentation {
  const emoji = (PLAN_EMOJIS as readonly unknown[]).includes(value.emoji) ? (value.emoji as string) : DEFAULT_PRESENTATION.emoji
  const colorId = PLAN_COLORS.some((c) => c.id === value.colorId) ? (value.colorId as string) : DEFAULT_PRESENTATION.colorId
  return { emoji, colorId }
}

// Maps have no prototype, so ids such as "__proto__" or "constructor" are plain keys.
const emptyMap = (): PresentationMap => Object.create(null) as PresentationMap

function sanitizeMap(value: unknown): PresentationMap {
  const map = emptyMap()
  if (!isPlainObject(value)) return map
  for (const [rawId, record] of Object.entries(value)) {
    const id = rawId.trim()
    if (!id || !isPlainObject(record)) continue
    map[id] = sanitizeRecord(record)
  }
  return map
}

function readAll(): PresentationMap {
  return storageGetJson<PresentationMap>(PLAN_PRESENTATION_KEY, emptyMap(), sanitizeMap)
}

// Screens that show a plan's look re-read it after any write on this page.
const revision = ref(0)

/** The record of a plan, or the default one. */
export function readPlanPresentation(planId: string): PlanPresentation {
  void revision.value
  const map = readAll()
  const id = planId.trim()
  return Object.hasOwn(map, id) ? { ...map[id] } : { ...DEFAULT_PRESENTATION }
}

/** Why a plan's look was not kept: storage took no write (full, or switched off). */
export const LOOK_NOT_STORED =
  "This device's storage is full or switched off, so the plan's icon and colour were not kept."

/** Stores the record of a plan; false when nothing was stored (a blank id, or storage refused the write). */
export function writePlanPresentation(planId: string, value: unknown): boolean {
  const id = planId.trim()
  if (!id) return false
  const map = readAll()
  map[id] = isPlainObject(value) ? sanitizeRecord(value) : { ...DEFAULT_PRESENTATION }
  const written = storageSetJson(PLAN_PRESENTATION_KEY, map)
  revision.value++
  return written
}

/** A colour by id; the first (brand) when there is none with that id. */
export function planColor(colorId: string): PlanColor {
  return PLAN_COLORS.find((c) => c.id === colorId) ?? PLAN_COLORS[0]
}

/** The plan colour at a given opacity, for tints drawn over the page's own surfaces. */
export function tint(hex: string, alpha: number): string {
  const value = Number.parseInt(hex.slice(1), 16)
  return `rgba(${(value >> 16) & 255}, ${(value >> 8) & 255}, ${value & 255}, ${alpha})`
}
