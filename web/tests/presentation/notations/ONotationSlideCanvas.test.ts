import { beforeEach, describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { normalizeSlide, type NotationSlide } from '@/presentation/notations/deckModel'
import { elementStyle, slideBackgroundStyle } from '@/presentation/notations/slideStyle'
import ONotationSlideCanvas from '@/presentation/notations/ONotationSlideCanvas.vue'
import { useMemoryStorage } from '../../support/memoryStorage'

function slide(raw: Record<string, unknown>): NotationSlide {
  return normalizeSlide({ verseRef: 'notation-1', ...raw }, 0)
}

/** Reads the CSS string inside url("…") back the way a CSS tokenizer does, and says where the string ended. */
function readCssUrl(css: string): { value: string; rest: string } {
  const start = css.indexOf('url("') + 5
  let value = ''
  for (let i = start; i < css.length; i++) {
    const char = css[i]
    if (char === '"') return { value, rest: css.slice(i + 1) }
    if (char === '\n') throw new Error('raw line break ends the string')
    if (char === '\\') {
      const hex = /^[0-9a-fA-F]{1,6} ?/.exec(css.slice(i + 1))
      if (hex) {
        value += String.fromCodePoint(parseInt(hex[0].trim(), 16))
        i += hex[0].length
      } else {
        value += css[++i]
      }
      continue
    }
    value += char
  }
  throw new Error('unterminated string')
}

beforeEach(() => {
  useMemoryStorage()
  setActivePinia(createPinia())
})

describe('slide backgrounds as CSS', () => {
  it.each([
    ['a quote and a new declaration', 'x.png"); background: url("https://evil.example/t.png'],
    ['a backslash before the quote', 'x.png\\"); color: red; ("'],
    ['line breaks and a closing brace', 'x.png\n"}\r\nbody{display:none}'],
    ['a plain data URL', 'data:image/png;base64,iVBORw0KGgo='],
  ])('keeps an image address inside its url() string: %s', (_name, value) => {
    const style = slideBackgroundStyle({ type: 'image', value, textTone: 'light' })
    const { value: read, rest } = readCssUrl(style.backgroundImage)
    expect(read).toBe(value)
    expect(rest).toBe(')')
    expect(style.backgroundImage.startsWith('linear-gradient(rgba(2, 6, 23, 0.36), rgba(2, 6, 23, 0.36)), url(')).toBe(true)
    expect(style.backgroundColor).toBe('#020617')
  })

  it('hands other types to the background property unchanged, one property only', () => {
    expect(slideBackgroundStyle({ type: 'solid', value: '#f8fafc', textTone: 'dark' })).toEqual({ background: '#f8fafc' })
  })
})

describe('ONotationSlideCanvas', () => {
  it('draws blocks relative to the stage, with the reference line in the tone colour and the motion class', () => {
    const wrapper = mount(ONotationSlideCanvas, {
      props: {
        slide: slide({
          background: { type: 'motion', value: 'linear-gradient(red, blue)', textTone: 'dark' },
          elements: [
            { id: 'el-a', kind: 'verse', reference: 'John 3:16', text: 'For God so loved', x: 10, y: 20, width: 50, height: 30, fontSize: 54, color: '#123456', fontWeight: 'bold' },
            { id: 'el-b', kind: 'verse', reference: 'Romans 8:28', text: 'All things', showReference: false },
            { id: 'el-c', kind: 'text', text: '<b>not markup</b>' },
          ],
        }),
        mode: 'display',
      },
    })
    const stage = wrapper.get('.o-notation-canvas')
    expect(stage.classes()).toEqual(expect.arrayContaining(['o-notation-canvas--display', 'orlavex-motion-background']))
    const [first, second, third] = wrapper.findAll('.o-notation-canvas__block')
    const style = first.attributes('style')
    expect(style).toContain('left: 10%')
    expect(style).toContain('min-height: 30%')
    // The text size is in stage height (the DOM used here drops container units; the browser test measures pixels).
    expect(elementStyle(wrapper.props('slide').elements[0]).fontSize).toBe('calc(5cqh * var(--o-block-fit, 1))')
    expect(style).toContain('font-weight: 700')
    expect(first.get('.o-notation-canvas__reference').attributes('style')).toContain('color: #4b5563')
    expect(second.find('.o-notation-canvas__reference').exists()).toBe(false)
    expect(third.text()).toBe('<b>not markup</b>')
    expect(third.find('b').exists()).toBe(false)
    expect(wrapper.find('button').exists()).toBe(false)
  })

  it('in interactive mode reports a press on a block to the editor and not to the stage', async () => {
    const wrapper = mount(ONotationSlideCanvas, {
      props: { slide: slide({ elements: [{ id: 'el-a', text: 'A' }] }), interactive: true, selectedElementId: 'el-a' },
    })
    const block = wrapper.get('button[data-element-id="el-a"]')
    expect(block.classes()).toContain('is-selected')
    await block.trigger('pointerdown')
    expect(wrapper.emitted('elementPointerDown')?.[0][1]).toMatchObject({ id: 'el-a' })
    expect(wrapper.emitted('canvasPointerDown')).toBeUndefined()
    await wrapper.get('.o-notation-canvas').trigger('pointerdown')
    expect(wrapper.emitted('canvasPointerDown')).toHaveLength(1)
    await block.trigger('keydown', { key: 'ArrowLeft', shiftKey: true })
    expect(wrapper.emitted('elementNudge')?.[0].slice(1)).toEqual([-5, 0])
  })
})
