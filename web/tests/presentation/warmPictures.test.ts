// Which slide pictures the display keeps decoded ahead of a step, and that it lets go of the rest.
import { describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import { neighbourPictures, useWarmPictures } from '@/presentation/useWarmPictures'
import type { PresenterSlide } from '@/presentation/displayChannel'

const picture = (n: number) => `data:image/png;base64,PICTURE${n}`
const notation = (n: number, background: unknown): PresenterSlide => ({
  source: 'notation', verseRef: `n-${n}`, title: `Slide ${n}`, text: '', background, elements: [],
})
const image = (n: number, value = picture(n)) => notation(n, { type: 'image', value })
const verse: PresenterSlide = { source: 'scripture', verseRef: 'John.3.16', text: 'For God so loved', book: 'John', chapter: 3, verse: 16 }

describe('neighbourPictures', () => {
  const deck = [0, 1, 2, 3, 4, 5].map((n) => image(n))
  it.each([
    ['the middle of a deck: current, then nearest first, two ahead and one behind', deck, 2, [picture(2), picture(3), picture(1), picture(4)]],
    ['the first slide: nothing behind', deck, 0, [picture(0), picture(1), picture(2)]],
    ['the last slide: nothing ahead', deck, 5, [picture(5), picture(4)]],
    ['verses and colour backgrounds have no picture', [verse, notation(1, { type: 'solid', value: '#123456' }), image(2)], 0, [picture(2)]],
    ['a picture used twice is kept once', [image(0), image(1, picture(0)), image(2)], 0, [picture(0), picture(2)]],
    ['an index past the end keeps nothing', deck, 40, []],
  ])('%s', (_name, slides, index, expected) => {
    expect(neighbourPictures(slides as PresenterSlide[], index)).toEqual(expected)
  })
})

describe('useWarmPictures', () => {
  it('loads each wanted picture once and drops the address of one no longer wanted, and of all on unmount', async () => {
    const wanted = ref([picture(1), picture(2)])
    const created: HTMLImageElement[] = []
    const RealImage = globalThis.Image
    globalThis.Image = class extends RealImage {
      constructor() {
        super()
        created.push(this)
      }
    } as typeof Image
    try {
      const host = mount(defineComponent({ setup: () => (useWarmPictures(() => wanted.value), () => h('div')) }))
      expect(created.map((image) => image.getAttribute('src'))).toEqual([picture(1), picture(2)])
      wanted.value = [picture(2), picture(3)]
      await nextTick()
      expect(created.map((image) => image.getAttribute('src'))).toEqual([null, picture(2), picture(3)])
      host.unmount()
      expect(created.every((image) => image.getAttribute('src') === null)).toBe(true)
    } finally {
      globalThis.Image = RealImage
    }
  })
})
