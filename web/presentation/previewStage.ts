// Fits the 1920 × 1080 output stage into the control view's preview box: the
// largest scale that shows the whole stage, centred in the box.
export const STAGE_WIDTH = 1920
export const STAGE_HEIGHT = 1080
export const MIN_PREVIEW_HEIGHT = 220
/** Room the centre column keeps below the preview for the controls and the slide list. */
export const PREVIEW_COLUMN_RESERVE = 180
/** Used while the centre column cannot be measured yet. */
export const FALLBACK_COLUMN_HEIGHT = 720

export interface StageFit {
  scale: number
  offsetX: number
  offsetY: number
}

export function fitStage(width: number, height: number): StageFit {
  const scale = Math.min(width / STAGE_WIDTH, height / STAGE_HEIGHT)
  return {
    scale,
    offsetX: Math.max(0, (width - STAGE_WIDTH * scale) / 2),
    offsetY: Math.max(0, (height - STAGE_HEIGHT * scale) / 2),
  }
}

/** The preview height a drag asks for, kept between the minimum and what the column can spare. */
export function clampPreviewHeight(wanted: number, columnHeight: number | null): number {
  const column = columnHeight && columnHeight > 0 ? columnHeight : FALLBACK_COLUMN_HEIGHT
  const max = Math.max(MIN_PREVIEW_HEIGHT, column - PREVIEW_COLUMN_RESERVE)
  return Math.min(Math.max(Math.round(wanted), MIN_PREVIEW_HEIGHT), max)
}
