import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import {
  BIBLE_PREFERENCES_KEY,
  DEFAULT_CUSTOM_BACKGROUND,
  findTranslation,
  translationApiCode,
  useBiblePreferencesStore,
} from '@/bible/biblePreferencesStore'
import { useMemoryStorage, type MemoryStorage } from '../support/memoryStorage'

let storage: MemoryStorage

beforeEach(() => {
  storage = useMemoryStorage()
  setActivePinia(createPinia())
})

function storeWith(stored: unknown) {
  storage.setItem(BIBLE_PREFERENCES_KEY, typeof stored === 'string' ? stored : JSON.stringify(stored))
  return useBiblePreferencesStore()
}

const saved = () => JSON.parse(storage.getItem(BIBLE_PREFERENCES_KEY) ?? 'null')

describe('loading', () => {
  it('starts from the defaults when nothing or garbage is stored', () => {
    for (const stored of [undefined, '{not json', '[]', '42']) {
      setActivePinia(createPinia())
      storage.clear()
      if (stored !== undefined) storage.setItem(BIBLE_PREFERENCES_KEY, stored)
      const prefs = useBiblePreferencesStore()
      expect(prefs.defaultTranslationId).toBe('kjv')
      expect(prefs.installedTranslationIds).toEqual(['kjv', 'web'])
      expect(prefs.readerPaper).toBe('white')
      expect(prefs.presenterCustomBackground).toBe(DEFAULT_CUSTOM_BACKGROUND)
    }
  })

  it.each([
    [{ installedTranslationIds: ['WEB', 'web', 'nope'], defaultTranslationId: 'kjv' }, ['web'], 'web'],
    [{ installedTranslationIds: [], defaultTranslationId: 'web' }, ['kjv', 'web'], 'web'],
    [{ installedTranslationIds: 'kjv' }, ['kjv', 'web'], 'kjv'],
    [{ installedTranslationIds: ['ylt', 'KJV'], defaultTranslationId: 'YLT' }, ['ylt', 'kjv'], 'ylt'],
    [{ installedTranslationIds: ['asv'], defaultTranslationId: null }, ['asv'], 'asv'],
  ])('repairs %j to installed %j with default %j', (stored, installed, defaultId) => {
    const prefs = storeWith(stored)
    expect(prefs.installedTranslationIds).toEqual(installed)
    expect(prefs.defaultTranslationId).toBe(defaultId)
  })

  it('drops a parallel translation equal to the default and translations that are not installed', () => {
    const prefs = storeWith({
      defaultTranslationId: 'web',
      parallelTranslationId: 'WEB',
      presenterTranslationId: 'asv',
    })
    expect(prefs.parallelTranslationId).toBeNull()
    expect(prefs.presenterTranslationId).toBeNull()
  })

  it('keeps installed parallel and presenter translations in lower case', () => {
    const prefs = storeWith({ parallelTranslationId: 'Web', presenterTranslationId: 'KJV' })
    expect(prefs.parallelTranslationId).toBe('web')
    expect(prefs.presenterTranslationId).toBe('kjv')
  })

  it('replaces unlisted enumerations, blank backgrounds and reads booleans leniently', () => {
    const prefs = storeWith({
      readerFontScale: 'xl',
      readerLineHeight: 'relaxed',
      readerPaper: 'sepia',
      presenterBackground: 'plaid',
      presenterFontScale: 'large',
      songsIntegration: 'ccli',
      presenterCustomBackground: '   ',
      presenterShowVerseRef: null,
      songsShowCopyright: 'no',
      presenterUseSeparateTranslation: 'yes',
    })
    expect(prefs.readerFontScale).toBe('m')
    expect(prefs.readerLineHeight).toBe('relaxed')
    expect(prefs.readerPaper).toBe('sepia')
    expect(prefs.presenterBackground).toBe('black')
    expect(prefs.presenterFontScale).toBe('large')
    expect(prefs.songsIntegration).toBe('none')
    expect(prefs.presenterCustomBackground).toBe(DEFAULT_CUSTOM_BACKGROUND)
    expect(prefs.presenterShowVerseRef).toBe(true)
    expect(prefs.songsShowCopyright).toBe(true)
    expect(prefs.presenterUseSeparateTranslation).toBe(true)
  })

  it('only an exact false turns the verse reference off', () => {
    expect(storeWith({ presenterShowVerseRef: false }).presenterShowVerseRef).toBe(false)
  })

  it('trims a stored custom background and applies no length limit on load', () => {
    const long = 'url(data:image/png;base64,' + 'A'.repeat(4_000_100) + ')'
    expect(storeWith({ presenterCustomBackground: `  ${long}  ` }).presenterCustomBackground).toBe(long)
  })
})

describe('translation changes', () => {
  it('refuses removing the default, the last, or one not installed; removing clears its roles', () => {
    const prefs = storeWith({
      installedTranslationIds: ['kjv', 'web', 'asv'],
      parallelTranslationId: 'asv',
      presenterTranslationId: 'asv',
    })
    const before = storage.getItem(BIBLE_PREFERENCES_KEY)
    prefs.removeTranslation('KJV')
    prefs.removeTranslation('ylt')
    expect(prefs.installedTranslationIds).toEqual(['kjv', 'web', 'asv'])
    expect(storage.getItem(BIBLE_PREFERENCES_KEY)).toBe(before)

    prefs.removeTranslation('ASV')
    expect(prefs.installedTranslationIds).toEqual(['kjv', 'web'])
    expect(prefs.parallelTranslationId).toBeNull()
    expect(prefs.presenterTranslationId).toBeNull()
    expect(saved().installedTranslationIds).toEqual(['kjv', 'web'])
  })

  it('never removes the only installed translation', () => {
    const prefs = storeWith({ installedTranslationIds: ['web'], defaultTranslationId: 'web' })
    prefs.removeTranslation('web')
    expect(prefs.installedTranslationIds).toEqual(['web'])
  })

  it('installs known ids once, in lower case, at the end', () => {
    const prefs = storeWith({})
    prefs.installTranslation('KJV')
    prefs.installTranslation('nope')
    expect(storage.getItem(BIBLE_PREFERENCES_KEY)).toBe('{}')
    prefs.installTranslation('OEB-US')
    expect(prefs.installedTranslationIds).toEqual(['kjv', 'web', 'oeb-us'])
  })

  it('sets the default and the parallel translation only to installed ids; the parallel never equals the default', () => {
    const prefs = storeWith({})
    prefs.setDefaultTranslation('asv')
    expect(prefs.defaultTranslationId).toBe('kjv')
    prefs.setDefaultTranslation('WEB')
    expect(prefs.defaultTranslationId).toBe('web')
    expect(saved().defaultTranslationId).toBe('web')

    prefs.setParallelTranslation('web')
    expect(prefs.parallelTranslationId).toBeNull()
    prefs.setParallelTranslation('KJV')
    expect(prefs.parallelTranslationId).toBe('kjv')

    // Making the parallel the default clears the parallel at once, on screen and stored.
    prefs.setDefaultTranslation('kjv')
    expect(prefs.parallelTranslationId).toBeNull()
    expect(saved()).toMatchObject({ defaultTranslationId: 'kjv', parallelTranslationId: null })
    setActivePinia(createPinia())
    expect(useBiblePreferencesStore().parallelTranslationId).toBeNull()
    // Another default leaves a different parallel alone.
    prefs.installTranslation('asv')
    prefs.setParallelTranslation('web')
    prefs.setDefaultTranslation('asv')
    expect(prefs.parallelTranslationId).toBe('web')
  })

  it('the presenter translation falls back to the default unless a separate one is chosen and set', () => {
    const prefs = storeWith({ defaultTranslationId: 'web' })
    expect(prefs.effectivePresenterTranslationId()).toBe('web')
    prefs.setPresenterUseSeparate(true)
    expect(prefs.effectivePresenterTranslationId()).toBe('web')
    prefs.setPresenterTranslation('KJV')
    expect(prefs.effectivePresenterTranslationId()).toBe('kjv')
    prefs.setPresenterTranslation('asv')
    expect(prefs.presenterTranslationId).toBe('kjv')
  })
})

describe('saving', () => {
  it('writes all fourteen members on every accepted change, also when nothing changed', () => {
    const prefs = useBiblePreferencesStore()
    prefs.setReaderPaper('white')
    expect(Object.keys(saved()).sort()).toEqual([
      'defaultTranslationId',
      'installedTranslationIds',
      'parallelTranslationId',
      'presenterBackground',
      'presenterCustomBackground',
      'presenterFontScale',
      'presenterShowVerseRef',
      'presenterTranslationId',
      'presenterUseSeparateTranslation',
      'readerFontScale',
      'readerLineHeight',
      'readerPaper',
      'songsIntegration',
      'songsShowCopyright',
    ])
  })

  it('keeps the change in memory when storage refuses the write', () => {
    const prefs = useBiblePreferencesStore()
    storage.setItem = () => {
      throw new DOMException('full', 'QuotaExceededError')
    }
    prefs.setReaderFontScale('l')
    expect(prefs.readerFontScale).toBe('l')
  })

  it('ignores a blank custom background and cuts a long one to 4,000,000 characters', () => {
    const prefs = useBiblePreferencesStore()
    prefs.setPresenterCustomBackground('  #123456 ')
    expect(prefs.presenterCustomBackground).toBe('#123456')
    prefs.setPresenterCustomBackground('   ')
    expect(prefs.presenterCustomBackground).toBe('#123456')
    prefs.setPresenterCustomBackground('x'.repeat(4_000_001))
    expect(prefs.presenterCustomBackground).toHaveLength(4_000_000)
  })
})

describe('derived values', () => {
  it('sizes and paper of the reader', () => {
    const prefs = useBiblePreferencesStore()
    expect(prefs.readerTextStyle).toEqual({ fontSize: '1.06rem', lineHeight: '1.85' })
    prefs.setReaderFontScale('l')
    prefs.setReaderLineHeight('compact')
    prefs.setReaderPaper('sepia')
    expect(prefs.readerTextStyle).toEqual({
      fontSize: '1.22rem',
      lineHeight: '1.375',
      background: 'rgba(244, 236, 216, 0.9)',
      color: '#2c2416',
    })
    prefs.setReaderPaper('muted')
    expect(prefs.readerTextStyle.background).toContain('var(--o-surface-sunken) 80%')
  })

  it('projection sizes by scale', () => {
    const prefs = useBiblePreferencesStore()
    expect([prefs.presenterCanvasFontPx, prefs.presenterCanvasRefPx, prefs.presenterCanvasLabelPx]).toEqual([64, 28, 24])
    prefs.setPresenterFontScale('auditorium')
    expect(prefs.presenterVerseFontSize).toBe('clamp(2.25rem, 5.5vw, 5rem)')
    expect(prefs.presenterRefFontSize).toBe('clamp(1.15rem, 2vw, 1.65rem)')
    expect([prefs.presenterCanvasFontPx, prefs.presenterCanvasRefPx, prefs.presenterCanvasLabelPx]).toEqual([96, 40, 24])
  })

  it.each([
    ['black', '#000000', []],
    ['navy', '#020617', []],
    ['aurora', expect.stringContaining('rgba(20, 184, 166, 0.5)'), ['orlavex-motion-background']],
    ['radiance', expect.stringContaining('#3f1d38 100%'), ['orlavex-motion-background']],
    ['custom', '#123456', []],
  ])('background %s', (preset, css, classes) => {
    const prefs = useBiblePreferencesStore()
    prefs.setPresenterCustomBackground('#123456')
    prefs.setPresenterBackground(preset as 'black')
    expect(prefs.presenterBackgroundCss).toEqual(css)
    expect(prefs.presenterRootStyle).toEqual({ background: css })
    expect(prefs.presenterRootClass).toEqual(classes)
  })

  it('select options and API codes', () => {
    const prefs = storeWith({ installedTranslationIds: ['web', 'clementine'] })
    expect(prefs.installedSelectOptions).toEqual([
      { value: 'web', label: 'World English Bible (English)' },
      { value: 'clementine', label: 'Clementine Latin Vulgate (Latin)' },
    ])
    expect(translationApiCode('oeb-us')).toBe('OEB-US')
    expect(findTranslation('KJV')?.name).toBe('King James Version')
  })
})
