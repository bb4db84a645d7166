// Short addresses for the slide pictures the display shows. A picture comes
// in as a data: URL of megabytes; written into a slide's inline style it made
// every style recalculation and every comparison of the style carry the whole
// text. The display turns each distinct picture into a blob: object URL once,
// hands the slides those, and lets go of the ones no longer in the deck.
import type { PresenterSlide } from './displayChannel'

/** The parts of `URL` used here, so tests can count what is made and revoked. */
export interface ObjectUrlApi {
  createObjectURL(blob: Blob): string
  revokeObjectURL(url: string): void
}

export interface PictureAddresses {
  /** The slides with every data: URL picture background replaced by its blob: URL; the others unchanged. */
  adopt(slides: readonly PresenterSlide[]): PresenterSlide[]
  /** Lets go of every blob: URL made. */
  release(): void
  /** How many blob: URLs are alive now. */
  readonly size: number
}

const DATA_URL = /^data:([^,]*),/i

/** The bytes of a data: URL as a Blob, or null when it is not a well-formed one. */
export function dataUrlBlob(address: string): Blob | null {
  const head = DATA_URL.exec(address)
  if (!head) return null
  const params = head[1].split(';')
  const base64 = params.length > 1 && params[params.length - 1].toLowerCase() === 'base64'
  const type = (base64 ? params.slice(0, -1) : params).join(';').trim() || 'text/plain;charset=US-ASCII'
  const body = address.slice(head[0].length)
  try {
    if (!base64) return new Blob([decodeURIComponent(body)], { type })
    return new Blob([base64Bytes(body)], { type })
  } catch {
    return null
  }
}

type FromBase64 = (text: string) => Uint8Array<ArrayBuffer>

function base64Bytes(text: string): Uint8Array<ArrayBuffer> {
  const native = (Uint8Array as unknown as { fromBase64?: FromBase64 }).fromBase64
  const clean = text.replace(/[\t\n\f\r ]+/g, '')
  if (typeof native === 'function') return native(clean)
  const binary = atob(clean)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

function pictureValue(slide: PresenterSlide): string | null {
  if (slide.source !== 'notation') return null
  const background = slide.background as { type?: unknown; value?: unknown } | null
  if (typeof background !== 'object' || background === null || background.type !== 'image') return null
  return typeof background.value === 'string' ? background.value : null
}

export function createPictureAddresses(api: ObjectUrlApi | null = typeof URL === 'undefined' ? null : URL): PictureAddresses {
  // One blob: URL per distinct picture, by the data: URL it stands for.
  let byData = new Map<string, string>()

  function revoke(address: string): void {
    try {
      api?.revokeObjectURL(address)
    } catch {
      // Nothing left to free.
    }
  }

  function addressFor(value: string, kept: Map<string, string>): string {
    const known = kept.get(value) ?? byData.get(value)
    if (known !== undefined) {
      kept.set(value, known)
      return known
    }
    if (!api || !/^data:/i.test(value)) return value
    const blob = dataUrlBlob(value)
    if (!blob) return value
    let address: string
    try {
      address = api.createObjectURL(blob)
    } catch {
      // Where object URLs cannot be made the picture keeps its data: URL.
      return value
    }
    kept.set(value, address)
    return address
  }

  return {
    adopt(slides) {
      const kept = new Map<string, string>()
      const out = slides.map((slide) => {
        const value = pictureValue(slide)
        if (value === null || slide.source !== 'notation') return slide
        const address = addressFor(value, kept)
        return address === value ? slide : { ...slide, background: { ...(slide.background as object), value: address } }
      })
      for (const [value, address] of byData) if (!kept.has(value)) revoke(address)
      byData = kept
      return out
    },
    release() {
      for (const address of byData.values()) revoke(address)
      byData = new Map()
    },
    get size() {
      return byData.size
    },
  }
}
