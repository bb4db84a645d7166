// Store "biblePreferences": translations, reading appearance, projection
// appearance and song options of this device. Everything loaded is repaired
// field by field; changes that would leave the translations inconsistent are
// refused; every accepted change writes the whole record.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { storageGet, storageSetJson } from '../core/storage'
import './motionBackground.css'

export const BIBLE_PREFERENCES_KEY = 'orlavex:bible-preferences'

export interface TranslationInfo {
  id: string
  name: string
  language: string
  notes?: string
}

export const TRANSLATION_CATALOGUE: readonly Readonly<TranslationInfo>[] = Object.freeze([
  { id: 'kjv', name: 'King James Version', language: 'English' },
  { id: 'web', name: 'World English Bible', language: 'English', notes: 'Public domain' },
  { id: 'asv', name: 'American Standard Version (1901)', language: 'English' },
  { id: 'bbe', name: 'Bible in Basic English', language: 'English' },
  { id: 'darby', name: 'Darby Translation', language: 'English' },
  { id: 'ylt', name: "Young's Literal Translation", language: 'English' },
  { id: 'oeb-us', name: 'Open English Bible (US)', language: 'English' },
  { id: 'clementine', name: 'Clementine Latin Vulgate', language: 'Latin' },
].map((entry) => Object.freeze(entry)))

export function findTranslation(id: string): Readonly<TranslationInfo> | undefined {
  const wanted = id.toLowerCase()
  return TRANSLATION_CATALOGUE.find((entry) => entry.id === wanted)
}

function isKnownTranslation(id: string): boolean {
  return findTranslation(id) !== undefined
}

/** The form the Bible text service and the native store take ("kjv" → "KJV"). */
export function translationApiCode(id: string): string {
  return id.toUpperCase()
}

export const PRESENTER_FONT_SCALES = ['comfortable', 'large', 'auditorium'] as const
export const PRESENTER_BACKGROUNDS = ['black', 'navy', 'gradient', 'warm', 'forest', 'aurora', 'radiance', 'custom'] as const
export const SONGS_INTEGRATIONS = ['none', 'planning_center', 'song_select', 'openlp'] as const
export const READER_FONT_SCALES = ['s', 'm', 'l'] as const
export const READER_LINE_HEIGHTS = ['compact', 'normal', 'relaxed'] as const
export const READER_PAPERS = ['white', 'sepia', 'muted'] as const

export type PresenterFontScale = (typeof PRESENTER_FONT_SCALES)[number]
export type PresenterBackground = (typeof PRESENTER_BACKGROUNDS)[number]
export type SongsIntegration = (typeof SONGS_INTEGRATIONS)[number]
export type ReaderFontScale = (typeof READER_FONT_SCALES)[number]
export type ReaderLineHeight = (typeof READER_LINE_HEIGHTS)[number]
export type ReaderPaper = (typeof READER_PAPERS)[number]

export const DEFAULT_CUSTOM_BACKGROUND = 'linear-gradient(135deg, #111827 0%, #334155 58%, #0f766e 100%)'
export const CUSTOM_BACKGROUND_MAX_CHARS = 4_000_000
const DEFAULT_INSTALLED = ['kjv', 'web']

export interface BiblePreferences {
  defaultTranslationId: string
  installedTranslationIds: string[]
  parallelTranslationId: string | null
  presenterUseSeparateTranslation: boolean
  presenterTranslationId: string | null
  presenterFontScale: PresenterFontScale
  presenterShowVerseRef: boolean
  presenterBackground: PresenterBackground
  presenterCustomBackground: string
  songsShowCopyright: boolean
  songsIntegration: SongsIntegration
  readerFontScale: ReaderFontScale
  readerLineHeight: ReaderLineHeight
  readerPaper: ReaderPaper
}

function oneOf<T extends string>(allowed: readonly T[], value: unknown, fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback
}

/** Reads a stored record (anything at all) into a consistent one. */
export function repairPreferences(stored: unknown): BiblePreferences {
  const raw = (stored !== null && typeof stored === 'object' && !Array.isArray(stored) ? stored : {}) as Record<
    string,
    unknown
  >

  let installed = DEFAULT_INSTALLED.slice()
  if (Array.isArray(raw.installedTranslationIds)) {
    const kept: string[] = []
    for (const item of raw.installedTranslationIds) {
      const id = String(item).toLowerCase()
      if (isKnownTranslation(id) && !kept.includes(id)) kept.push(id)
    }
    if (kept.length > 0) installed = kept
  }

  const storedDefault = raw.defaultTranslationId == null ? 'kjv' : String(raw.defaultTranslationId).toLowerCase()
  const defaultId = installed.includes(storedDefault) ? storedDefault : installed[0]

  const installedOrNull = (value: unknown): string | null => {
    if (value == null) return null
    const id = String(value).toLowerCase()
    return installed.includes(id) ? id : null
  }
  const presenterId = installedOrNull(raw.presenterTranslationId)
  const parallel = installedOrNull(raw.parallelTranslationId)

  const custom = raw.presenterCustomBackground
  return {
    defaultTranslationId: defaultId,
    installedTranslationIds: installed,
    parallelTranslationId: parallel === defaultId ? null : parallel,
    presenterUseSeparateTranslation: Boolean(raw.presenterUseSeparateTranslation),
    presenterTranslationId: presenterId,
    presenterFontScale: oneOf(PRESENTER_FONT_SCALES, raw.presenterFontScale, 'comfortable'),
    presenterShowVerseRef: raw.presenterShowVerseRef !== false,
    presenterBackground: oneOf(PRESENTER_BACKGROUNDS, raw.presenterBackground, 'black'),
    presenterCustomBackground:
      typeof custom === 'string' && custom.trim() !== '' ? custom.trim() : DEFAULT_CUSTOM_BACKGROUND,
    songsShowCopyright: raw.songsShowCopyright !== false,
    songsIntegration: oneOf(SONGS_INTEGRATIONS, raw.songsIntegration, 'none'),
    readerFontScale: oneOf(READER_FONT_SCALES, raw.readerFontScale, 'm'),
    readerLineHeight: oneOf(READER_LINE_HEIGHTS, raw.readerLineHeight, 'normal'),
    readerPaper: oneOf(READER_PAPERS, raw.readerPaper, 'white'),
  }
}

function loadPreferences(): BiblePreferences {
  const text = storageGet(BIBLE_PREFERENCES_KEY)
  if (text === null) return repairPreferences(null)
  try {
    return repairPreferences(JSON.parse(text))
  } catch {
    return repairPreferences(null)
  }
}

export const READER_FONT_SIZES: Record<ReaderFontScale, string> = { s: '0.95rem', m: '1.06rem', l: '1.22rem' }
export const READER_LINE_HEIGHT_VALUES: Record<ReaderLineHeight, number> = { compact: 1.375, normal: 1.85, relaxed: 2.15 }

/** Page and text colour of the reading paper; white lets the surface show through. */
export const READER_PAPER_STYLES: Record<ReaderPaper, { background?: string; color?: string }> = {
  white: {},
  sepia: { background: 'rgba(244, 236, 216, 0.9)', color: '#2c2416' },
  muted: { background: 'color-mix(in srgb, var(--o-surface-sunken) 80%, transparent)' },
}

export interface PresenterSizes {
  verse: string
  ref: string
  canvasFontPx: number
  canvasRefPx: number
}

export const PRESENTER_SIZES: Record<PresenterFontScale, PresenterSizes> = {
  comfortable: { verse: 'clamp(1.5rem, 4vw, 3.5rem)', ref: 'clamp(0.95rem, 1.6vw, 1.35rem)', canvasFontPx: 64, canvasRefPx: 28 },
  large: { verse: 'clamp(1.85rem, 4.8vw, 4.25rem)', ref: 'clamp(1.05rem, 1.8vw, 1.5rem)', canvasFontPx: 80, canvasRefPx: 34 },
  auditorium: { verse: 'clamp(2.25rem, 5.5vw, 5rem)', ref: 'clamp(1.15rem, 2vw, 1.65rem)', canvasFontPx: 96, canvasRefPx: 40 },
}

export const PRESENTER_CANVAS_LABEL_PX = 24

export const PRESENTER_BACKGROUND_CSS: Record<Exclude<PresenterBackground, 'custom'>, string> = {
  black: '#000000',
  navy: '#020617',
  gradient: 'linear-gradient(180deg, #020617 0%, #0f172a 48%, #000000 100%)',
  warm: 'linear-gradient(135deg, #5b2333 0%, #b45309 58%, #f59e0b 100%)',
  forest: 'linear-gradient(135deg, #052e2b 0%, #14532d 55%, #111827 100%)',
  aurora:
    'radial-gradient(circle at 18% 28%, rgba(20, 184, 166, 0.5), transparent 30%), radial-gradient(circle at 80% 24%, rgba(245, 158, 11, 0.34), transparent 28%), linear-gradient(135deg, #020617 0%, #111827 45%, #042f2e 100%)',
  radiance:
    'radial-gradient(circle at 50% 38%, rgba(255, 255, 255, 0.2), transparent 18%), radial-gradient(circle at 20% 82%, rgba(59, 130, 246, 0.42), transparent 35%), linear-gradient(135deg, #140f2d 0%, #1f2937 52%, #3f1d38 100%)',
}

/** The slowly drifting background of the two live presets; defined in motionBackground.css. */
export const MOTION_BACKGROUND_CLASS = 'orlavex-motion-background'
const ANIMATED_BACKGROUNDS: readonly PresenterBackground[] = ['aurora', 'radiance']

export const useBiblePreferencesStore = defineStore('biblePreferences', () => {
  const initial = loadPreferences()
  const defaultTranslationId = ref(initial.defaultTranslationId)
  const installedTranslationIds = ref<string[]>(initial.installedTranslationIds)
  const parallelTranslationId = ref<string | null>(initial.parallelTranslationId)
  const presenterUseSeparateTranslation = ref(initial.presenterUseSeparateTranslation)
  const presenterTranslationId = ref<string | null>(initial.presenterTranslationId)
  const presenterFontScale = ref<PresenterFontScale>(initial.presenterFontScale)
  const presenterShowVerseRef = ref(initial.presenterShowVerseRef)
  const presenterBackground = ref<PresenterBackground>(initial.presenterBackground)
  const presenterCustomBackground = ref(initial.presenterCustomBackground)
  const songsShowCopyright = ref(initial.songsShowCopyright)
  const songsIntegration = ref<SongsIntegration>(initial.songsIntegration)
  const readerFontScale = ref<ReaderFontScale>(initial.readerFontScale)
  const readerLineHeight = ref<ReaderLineHeight>(initial.readerLineHeight)
  const readerPaper = ref<ReaderPaper>(initial.readerPaper)

  function save(): void {
    const record: BiblePreferences = {
      defaultTranslationId: defaultTranslationId.value,
      installedTranslationIds: installedTranslationIds.value.slice(),
      parallelTranslationId: parallelTranslationId.value,
      presenterUseSeparateTranslation: presenterUseSeparateTranslation.value,
      presenterTranslationId: presenterTranslationId.value,
      presenterFontScale: presenterFontScale.value,
      presenterShowVerseRef: presenterShowVerseRef.value,
      presenterBackground: presenterBackground.value,
      presenterCustomBackground: presenterCustomBackground.value,
      songsShowCopyright: songsShowCopyright.value,
      songsIntegration: songsIntegration.value,
      readerFontScale: readerFontScale.value,
      readerLineHeight: readerLineHeight.value,
      readerPaper: readerPaper.value,
    }
    storageSetJson(BIBLE_PREFERENCES_KEY, record)
  }

  const isInstalled = (id: string) => installedTranslationIds.value.includes(id)

  function setDefaultTranslation(id: string): void {
    const wanted = id.toLowerCase()
    if (!isInstalled(wanted)) return
    defaultTranslationId.value = wanted
    // A parallel text is a second translation: the new default cannot be its own.
    if (parallelTranslationId.value === wanted) parallelTranslationId.value = null
    save()
  }

  function installTranslation(id: string): void {
    const wanted = id.toLowerCase()
    if (!isKnownTranslation(wanted) || isInstalled(wanted)) return
    installedTranslationIds.value = [...installedTranslationIds.value, wanted]
    save()
  }

  function removeTranslation(id: string): void {
    const wanted = id.toLowerCase()
    if (!isInstalled(wanted)) return
    if (installedTranslationIds.value.length <= 1) return
    if (wanted === defaultTranslationId.value) return
    installedTranslationIds.value = installedTranslationIds.value.filter((item) => item !== wanted)
    if (parallelTranslationId.value === wanted) parallelTranslationId.value = null
    if (presenterTranslationId.value === wanted) presenterTranslationId.value = null
    save()
  }

  function setParallelTranslation(id: string | null): void {
    if (id === null) {
      parallelTranslationId.value = null
      save()
      return
    }
    const wanted = id.toLowerCase()
    if (!isInstalled(wanted) || wanted === defaultTranslationId.value) return
    parallelTranslationId.value = wanted
    save()
  }

  function setPresenterTranslation(id: string | null): void {
    if (id === null) {
      presenterTranslationId.value = null
      save()
      return
    }
    const wanted = id.toLowerCase()
    if (!isInstalled(wanted)) return
    presenterTranslationId.value = wanted
    save()
  }

  function setPresenterCustomBackground(css: string): void {
    const value = css.trim()
    if (value === '') return
    presenterCustomBackground.value = value.slice(0, CUSTOM_BACKGROUND_MAX_CHARS)
    save()
  }

  /** A setter that stores what it is given (callers pass only listed values) and saves. */
  function storing<T>(target: { value: T }) {
    return (value: T) => {
      target.value = value
      save()
    }
  }

  function effectivePresenterTranslationId(): string {
    return presenterUseSeparateTranslation.value && presenterTranslationId.value
      ? presenterTranslationId.value
      : defaultTranslationId.value
  }

  const installedSelectOptions = computed(() =>
    installedTranslationIds.value.map((id) => {
      const entry = findTranslation(id)
      return { value: id, label: entry ? `${entry.name} (${entry.language})` : id.toUpperCase() }
    }),
  )

  const readerFontSize = computed(() => READER_FONT_SIZES[readerFontScale.value])
  const readerLineHeightValue = computed(() => READER_LINE_HEIGHT_VALUES[readerLineHeight.value])
  const readerPaperStyle = computed(() => READER_PAPER_STYLES[readerPaper.value])
  /** Inline style for the chapter text: size, line height and paper. */
  const readerTextStyle = computed(() => ({
    fontSize: readerFontSize.value,
    lineHeight: String(readerLineHeightValue.value),
    ...readerPaperStyle.value,
  }))

  const presenterSizes = computed(() => PRESENTER_SIZES[presenterFontScale.value])
  const presenterVerseFontSize = computed(() => presenterSizes.value.verse)
  const presenterRefFontSize = computed(() => presenterSizes.value.ref)
  const presenterCanvasFontPx = computed(() => presenterSizes.value.canvasFontPx)
  const presenterCanvasRefPx = computed(() => presenterSizes.value.canvasRefPx)
  const presenterCanvasLabelPx = computed(() => PRESENTER_CANVAS_LABEL_PX)
  const presenterBackgroundCss = computed(() =>
    presenterBackground.value === 'custom'
      ? presenterCustomBackground.value
      : PRESENTER_BACKGROUND_CSS[presenterBackground.value],
  )
  const presenterRootStyle = computed(() => ({ background: presenterBackgroundCss.value }))
  const presenterRootClass = computed(() =>
    ANIMATED_BACKGROUNDS.includes(presenterBackground.value) ? [MOTION_BACKGROUND_CLASS] : [],
  )

  return {
    defaultTranslationId,
    installedTranslationIds,
    parallelTranslationId,
    presenterUseSeparateTranslation,
    presenterTranslationId,
    presenterFontScale,
    presenterShowVerseRef,
    presenterBackground,
    presenterCustomBackground,
    songsShowCopyright,
    songsIntegration,
    readerFontScale,
    readerLineHeight,
    readerPaper,

    setDefaultTranslation,
    installTranslation,
    removeTranslation,
    setParallelTranslation,
    setPresenterUseSeparate: storing(presenterUseSeparateTranslation),
    setPresenterTranslation,
    setPresenterFontScale: storing(presenterFontScale),
    setPresenterShowVerseRef: storing(presenterShowVerseRef),
    setPresenterBackground: storing(presenterBackground),
    setPresenterCustomBackground,
    setSongsShowCopyright: storing(songsShowCopyright),
    setSongsIntegration: storing(songsIntegration),
    setReaderFontScale: storing(readerFontScale),
    setReaderLineHeight: storing(readerLineHeight),
    setReaderPaper: storing(readerPaper),

    translationApiCode,
    effectivePresenterTranslationId,
    installedSelectOptions,
    readerFontSize,
    readerLineHeightValue,
    readerPaperStyle,
    readerTextStyle,
    presenterVerseFontSize,
    presenterRefFontSize,
    presenterCanvasFontPx,
    presenterCanvasRefPx,
    presenterCanvasLabelPx,
    presenterBackgroundCss,
    presenterRootStyle,
    presenterRootClass,
  }
})
