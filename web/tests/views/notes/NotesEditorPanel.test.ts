// The editor's custom background: a value the screen cannot draw is never
// handed on to be stored; the field says why, and shows what is stored again
// once it is left. A picture's address switched to a colour type starts that
// type from a value of its own.
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import NotesEditorPanel from '@/views/notes/NotesEditorPanel.vue'
import { normalizeSlide, type SlideBackground } from '@/presentation/notations/deckModel'

// The browser's judgement of CSS values; the DOM used here accepts anything.
beforeEach(() => {
  vi.stubGlobal('CSS', { supports: (_property: string, value: string) => !value.startsWith('#zz') && !value.startsWith('data:') })
})

function panelWith(background: SlideBackground) {
  const slide = normalizeSlide({ title: 'Welcome', background, elements: [] }, 0)
  const wrapper = mount(NotesEditorPanel, { props: { slide, element: null }, attachTo: document.body })
  // What the deck stores comes back to the panel, as the editor screen does.
  const stored = () => wrapper.emitted('background')?.map(([value]) => value as SlideBackground) ?? []
  const field = () => wrapper.get('[data-background-value] input, input[data-background-value]')
  return { wrapper, stored, field }
}

describe('NotesEditorPanel: custom background', () => {
  it('keeps a value the screen cannot draw out of the deck, says so, and shows the stored value on leaving', async () => {
    const { wrapper, stored, field } = panelWith({ type: 'solid', value: '#0f172a', textTone: 'light' })
    await field().setValue('#zzz')
    expect(stored()).toEqual([])
    expect(wrapper.text()).toContain('“#zzz” is not a colour or gradient this screen can draw. The slide keeps its background.')
    await field().trigger('blur')
    expect((field().element as HTMLInputElement).value).toBe('#0f172a')

    await field().setValue('#123456')
    expect(stored()).toEqual([{ type: 'solid', value: '#123456', textTone: 'light' }])
    expect(wrapper.text()).not.toContain('this screen can draw')
    wrapper.unmount()
  })

  it('switching an imported picture to a colour type starts from a colour; to an address-less picture waits for one', async () => {
    const picture = { type: 'image', value: 'data:image/png;base64,AAAA', textTone: 'light' } as const
    const { wrapper, stored } = panelWith(picture)
    await wrapper.get('select').setValue('solid')
    expect(stored()).toEqual([{ type: 'solid', value: '#111827', textTone: 'light' }])

    const gradient = panelWith({ type: 'gradient', value: 'linear-gradient(red, blue)', textTone: 'dark' })
    await gradient.wrapper.get('select').setValue('image')
    expect(gradient.stored()).toEqual([])
    expect(gradient.wrapper.text()).toContain('Enter an image address (https://…) or import an image.')
    await gradient.field().setValue('https://example.org/cross.jpg')
    expect(gradient.stored()).toEqual([{ type: 'image', value: 'https://example.org/cross.jpg', textTone: 'dark' }])
    wrapper.unmount()
    gradient.wrapper.unmount()
  })
})
