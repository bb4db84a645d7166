// The display's short blob: addresses for slide pictures: one per distinct
// picture, let go when the deck no longer holds it, and nothing else touched.
import { describe, expect, it } from 'vitest'
import { createPictureAddresses, dataUrlBlob, type ObjectUrlApi } from '@/presentation/pictureAddresses'
import type { PresenterSlide } from '@/presentation/displayChannel'

// Two different real pictures (1×1 PNGs) as data: URLs.
const RED = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='
const GREY = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII='

const notation = (n: number, background: unknown): PresenterSlide => ({
  source: 'notation', verseRef: `n-${n}`, title: `Slide ${n}`, text: '', background, elements: [],
})
const picture = (n: number, value: string) => notation(n, { type: 'image', value, textTone: 'light' })
const verse: PresenterSlide = { source: 'scripture', verseRef: 'John.3.16', text: 'For God so loved', book: 'John', chapter: 3, verse: 16 }
const backgroundOf = (slide: PresenterSlide) => (slide as { background: { value: string } }).background.value

function fakeUrls() {
  const made = new Map<string, Blob>()
  const revoked: string[] = []
  let count = 0
  const api: ObjectUrlApi = {
    createObjectURL(blob) {
      const address = `blob:orlavex://localhost/${++count}`
      made.set(address, blob)
      return address
    },
    revokeObjectURL(address) {
      revoked.push(address)
      made.delete(address)
    },
  }
  return { api, made, revoked }
}

describe('createPictureAddresses', () => {
  it('makes one blob: address per distinct picture and keeps it while the deck shows the picture', () => {
    const { api, made, revoked } = fakeUrls()
    const pictures = createPictureAddresses(api)
    const first = pictures.adopt([picture(0, RED), picture(1, GREY), picture(2, RED)])
    expect(first.map(backgroundOf)).toEqual(['blob:orlavex://localhost/1', 'blob:orlavex://localhost/2', 'blob:orlavex://localhost/1'])
    expect(made.get('blob:orlavex://localhost/1')?.type).toBe('image/png')
    // The background keeps its other fields.
    expect((first[0] as { background: unknown }).background).toEqual({ type: 'image', value: 'blob:orlavex://localhost/1', textTone: 'light' })

    // The same deck again (a re-send after "ready"): nothing new is made or let go.
    pictures.adopt([picture(0, RED), picture(1, GREY), picture(2, RED)])
    expect(made.size).toBe(2)
    expect(revoked).toEqual([])

    // A deck without the grey picture lets its address go; the red one stays.
    const second = pictures.adopt([picture(0, RED), verse])
    expect(second.map((s) => (s.source === 'notation' ? backgroundOf(s) : s.text))).toEqual(['blob:orlavex://localhost/1', 'For God so loved'])
    expect(revoked).toEqual(['blob:orlavex://localhost/2'])
    expect(pictures.size).toBe(1)

    pictures.release()
    expect(revoked).toEqual(['blob:orlavex://localhost/2', 'blob:orlavex://localhost/1'])
    expect(made.size).toBe(0)
  })

  it.each([
    ['a verse', verse],
    ['a colour background', notation(1, { type: 'color', value: '#123456' })],
    ['a gradient background', notation(2, { type: 'gradient', value: 'linear-gradient(#000, #fff)' })],
    ['a picture at an https: address', picture(3, 'https://example.org/sunrise.jpg')],
    ['a data: value on a background that is not a picture', notation(4, { type: 'color', value: RED })],
    ['a data: URL with no comma', picture(5, 'data:image/png;base64')],
    ['a data: URL whose base64 is broken', picture(6, 'data:image/png;base64,@@@not*base64@@@')],
    ['a data: URL whose percent escapes are broken', picture(7, 'data:image/svg+xml,%E0%A4%A')],
    ['a slide without a background', notation(8, null)],
  ])('leaves %s as it is', (_name, slide) => {
    const { api, made } = fakeUrls()
    const [out] = createPictureAddresses(api).adopt([slide])
    expect(out).toEqual(slide)
    expect(made.size).toBe(0)
  })

  it('keeps the data: URL where object URLs cannot be made', () => {
    const refusing: ObjectUrlApi = {
      createObjectURL: () => {
        throw new Error('not supported')
      },
      revokeObjectURL: () => {},
    }
    expect(createPictureAddresses(refusing).adopt([picture(0, RED)]).map(backgroundOf)).toEqual([RED])
    expect(createPictureAddresses(null).adopt([picture(0, RED)]).map(backgroundOf)).toEqual([RED])
  })
})

describe('dataUrlBlob', () => {
  it.each([
    ['base64 picture', RED, 'image/png', 70],
    ['percent-encoded text with a charset', 'data:image/svg+xml;charset=utf-8,%3Csvg%2F%3E', 'image/svg+xml;charset=utf-8', 6],
    ['base64 split over lines', 'data:image/png;BASE64,iVBO\nRw0K', 'image/png', 6],
    ['no media type', 'data:,hello', 'text/plain;charset=us-ascii', 5],
  ])('reads a %s', async (_name, address, type, bytes) => {
    const blob = dataUrlBlob(address)
    expect(blob?.type.toLowerCase()).toBe(type)
    expect(blob?.size).toBe(bytes)
  })

  it('gives the exact bytes of the picture', async () => {
    const blob = dataUrlBlob(GREY)!
    const bytes = new Uint8Array(await blob.arrayBuffer())
    expect([...bytes.slice(0, 8)]).toEqual([137, 80, 78, 71, 13, 10, 26, 10])
  })
})
