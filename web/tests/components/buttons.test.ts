import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import OButton from '@/components/OButton.vue'
import OSpinner from '@/components/OSpinner.vue'

// A real click event, delivered even where test helpers skip disabled elements.
function click(el: Element) {
  el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }))
}

describe('OButton', () => {
  it('emits clicks normally', async () => {
    const wrapper = mount(OButton, { slots: { default: 'Save' } })
    click(wrapper.element)
    expect(wrapper.emitted('click')).toHaveLength(1)
    expect(wrapper.attributes('type')).toBe('button')
  })

  it('ignores clicks while loading even when not disabled, and shows a spinner instead of the leading content', () => {
    let parentClicks = 0
    const wrapper = mount(OButton, {
      props: { loading: true, disabled: false },
      attrs: { onClick: () => parentClicks++ },
      slots: { default: 'Save', leading: '<i class="lead" />' },
    })
    click(wrapper.element)
    expect(wrapper.emitted('click')).toBeUndefined()
    expect(parentClicks).toBe(0)
    expect(wrapper.attributes('disabled')).toBeDefined()
    expect(wrapper.attributes('aria-busy')).toBe('true')
    expect(wrapper.find('.lead').exists()).toBe(false)
    expect(wrapper.findComponent(OSpinner).props('size')).toBe('sm')
  })

  it('uses an extra small spinner on extra small buttons', () => {
    const wrapper = mount(OButton, { props: { loading: true, size: 'xs' } })
    expect(wrapper.findComponent(OSpinner).props('size')).toBe('xs')
  })

  it('ignores clicks when disabled', () => {
    const wrapper = mount(OButton, { props: { disabled: true } })
    click(wrapper.element)
    expect(wrapper.emitted('click')).toBeUndefined()
  })
})

describe('OSpinner', () => {
  it('is announced as a status with a label for assistive technology only', () => {
    const wrapper = mount(OSpinner, { props: { label: 'Saving' } })
    expect(wrapper.attributes('role')).toBe('status')
    expect(wrapper.find('.o-visually-hidden').text()).toBe('Saving')
  })
})
