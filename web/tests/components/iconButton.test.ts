import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import OIconButton from '@/components/OIconButton.vue'

afterEach(() => {
  document.body.innerHTML = ''
})

describe('OIconButton', () => {
  it('hands click listeners and attributes to its button, without warnings', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const onClick = vi.fn()
    const wrapper = mount(OIconButton, {
      props: { label: 'Notifications' },
      attrs: { onClick, 'data-no-drag': '', 'aria-expanded': 'false' },
      slots: { default: '<svg />' },
    })
    const button = wrapper.get('button')
    await button.trigger('click')
    expect(onClick).toHaveBeenCalledTimes(1)
    expect(button.attributes()).toMatchObject({ 'aria-label': 'Notifications', 'data-no-drag': '', 'aria-expanded': 'false' })
    expect(warn).not.toHaveBeenCalled()
    wrapper.unmount()
  })
})
