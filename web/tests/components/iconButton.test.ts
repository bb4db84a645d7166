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

describe('OTooltip on a pressed button', () => {
  it('goes away on a press and stays away until the pointer leaves', async () => {
    vi.useFakeTimers()
    const wrapper = mount(OIconButton, { props: { label: 'Notifications' }, slots: { default: '<svg />' }, attachTo: document.body })
    const trigger = wrapper.get('.o-tooltip-trigger')
    const tooltip = () => document.querySelector('[role="tooltip"]')
    await trigger.trigger('pointerenter')
    await vi.advanceTimersByTimeAsync(250)
    expect(tooltip()).not.toBeNull()
    await trigger.trigger('pointerdown')
    await wrapper.get('button').trigger('focusin')
    await vi.advanceTimersByTimeAsync(250)
    expect(tooltip()).toBeNull()
    await trigger.trigger('pointerleave')
    await trigger.trigger('pointerenter')
    await vi.advanceTimersByTimeAsync(250)
    expect(tooltip()).not.toBeNull()
    wrapper.unmount()
    vi.useRealTimers()
  })
})
