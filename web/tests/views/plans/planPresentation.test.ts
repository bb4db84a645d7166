import { beforeEach, describe, expect, it } from 'vitest'
import {
  DEFAULT_PRESENTATION,
  PLAN_PRESENTATION_KEY,
  planColor,
  readPlanPresentation,
  writePlanPresentation,
} from '@/views/plans/planPresentation'
import { useMemoryStorage, type MemoryStorage } from '../../support/memoryStorage'

let storage: MemoryStorage

beforeEach(() => {
  storage = useMemoryStorage()
})

const store = (value: unknown) => storage.setItem(PLAN_PRESENTATION_KEY, typeof value === 'string' ? value : JSON.stringify(value))
const stored = () => JSON.parse(storage.getItem(PLAN_PRESENTATION_KEY) ?? 'null')

describe('reading plan looks', () => {
  it('falls back to the default for anything that is not a usable map', () => {
    for (const value of [undefined, '', '{oops', 'null', '[]', '"📖"', '42', JSON.stringify([{ p1: { emoji: '🔥' } }])]) {
      storage.clear()
      if (value !== undefined) store(value)
      expect(readPlanPresentation('p1'), String(value)).toEqual(DEFAULT_PRESENTATION)
    }
  })

  it('repairs each record field by field', () => {
    store({
      good: { emoji: '🔥', colorId: 'rose' },
      badEmoji: { emoji: '💀', colorId: 'emerald' },
      badColor: { emoji: '⛪', colorId: 'chartreuse' },
      wrongTypes: { emoji: 7, colorId: ['brand'] },
      notObject: '🔥',
      array: ['🔥', 'rose'],
      nothing: null,
      '  padded  ': { emoji: '🎺', colorId: 'slate' },
      '   ': { emoji: '🔥', colorId: 'rose' },
    })
    expect(readPlanPresentation('good')).toEqual({ emoji: '🔥', colorId: 'rose' })
    expect(readPlanPresentation('badEmoji')).toEqual({ emoji: '📖', colorId: 'emerald' })
    expect(readPlanPresentation('badColor')).toEqual({ emoji: '⛪', colorId: 'brand' })
    expect(readPlanPresentation('wrongTypes')).toEqual(DEFAULT_PRESENTATION)
    for (const dropped of ['notObject', 'array', 'nothing']) expect(readPlanPresentation(dropped)).toEqual(DEFAULT_PRESENTATION)
    expect(readPlanPresentation('padded')).toEqual({ emoji: '🎺', colorId: 'slate' })
  })

  it('treats ids that name object internals as ordinary ids', () => {
    store('{"__proto__": {"emoji": "🔥", "colorId": "rose"}}')
    expect(readPlanPresentation('__proto__')).toEqual({ emoji: '🔥', colorId: 'rose' })
    expect(readPlanPresentation('constructor')).toEqual(DEFAULT_PRESENTATION)
    writePlanPresentation('constructor', { emoji: '🌊', colorId: 'slate' })
    expect(readPlanPresentation('constructor')).toEqual({ emoji: '🌊', colorId: 'slate' })
    expect(readPlanPresentation('__proto__')).toEqual({ emoji: '🔥', colorId: 'rose' })
  })

  it('writes one record, keeps the others and repairs what is given', () => {
    store({ keep: { emoji: '🌿', colorId: 'amber' }, broken: 'x' })
    writePlanPresentation(' p1 ', { emoji: '🕯️', colorId: 'violet' })
    writePlanPresentation('p2', { emoji: '<script>', colorId: 'violet' })
    writePlanPresentation('p3', 'not an object')
    expect(writePlanPresentation('  ', { emoji: '🔥', colorId: 'rose' })).toBe(false)
    expect(stored()).toEqual({
      keep: { emoji: '🌿', colorId: 'amber' },
      p1: { emoji: '🕯️', colorId: 'violet' },
      p2: { emoji: '📖', colorId: 'violet' },
      p3: DEFAULT_PRESENTATION,
    })
  })

  it('still answers when storage refuses to be read or written', () => {
    storage.getItem = () => {
      throw new Error('denied')
    }
    storage.setItem = () => {
      throw new Error('quota')
    }
    expect(readPlanPresentation('p1')).toEqual(DEFAULT_PRESENTATION)
    expect(writePlanPresentation('p1', { emoji: '🔥', colorId: 'rose' })).toBe(false)
  })

  it('looks colours up by id, brand when unknown', () => {
    expect(planColor('rose').hex).toBe('#e11d48')
    expect(planColor('nope')).toEqual({ id: 'brand', label: 'Indigo', hex: '#3b6bff' })
  })
})
