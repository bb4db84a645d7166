import { describe, expect, it } from 'vitest'
import type { Component } from 'vue'
import { mount } from '@vue/test-utils'
import OInput from '@/components/OInput.vue'
import OSelect from '@/components/OSelect.vue'
import OSwitch from '@/components/OSwitch.vue'
import OCheckbox from '@/components/OCheckbox.vue'
import OTextarea from '@/components/OTextarea.vue'
import OTabs from '@/components/OTabs.vue'

const options = [
  { label: 'King James Version', value: 'kjv' },
  { label: 'World English Bible', value: 'web' },
  { label: 'Numbered', value: 3 },
  { label: 'Unavailable', value: 'x', disabled: true },
]

describe('OInput', () => {
  it('reports every keystroke and links its label to a generated id', async () => {
    const page = mount({
      components: { OInput },
      template: '<OInput label="Email" /><OInput label="Name" />',
    })
    const ids = page.findAll('input').map((el) => el.attributes('id'))
    expect(new Set(ids).size).toBe(2)
    expect(page.findAll('label').map((el) => el.attributes('for'))).toEqual(ids)

    const wrapper = mount(OInput, { props: { label: 'Email' } })
    const input = wrapper.get('input')
    await input.setValue('g')
    await input.setValue('gr')
    expect(wrapper.emitted('update:modelValue')).toEqual([['g'], ['gr']])
  })

  it('shows the error in place of the helper and marks the field invalid', () => {
    const helperOnly = mount(OInput, { props: { helper: 'We never share it.' } })
    expect(helperOnly.get('.o-field__message').text()).toBe('We never share it.')
    const withError = mount(OInput, { props: { helper: 'We never share it.', error: 'Required.' } })
    const message = withError.get('.o-field__message')
    expect(message.text()).toBe('Required.')
    expect(message.classes()).toContain('is-error')
    expect(withError.get('input').attributes('aria-invalid')).toBe('true')
    expect(withError.get('input').attributes('aria-describedby')).toBe(message.attributes('id'))
  })

  it('uses the id it is given', () => {
    expect(mount(OInput, { props: { id: 'email', label: 'Email' } }).get('label').attributes('for')).toBe('email')
  })
})

describe('the text fields', () => {
  it.each([
    ['OInput', OInput, 'input', { placeholder: 'you@church.org', readonly: true }],
    ['OTextarea', OTextarea, 'textarea', { placeholder: 'A note', readonly: true, rows: 5 }],
    ['OSelect', OSelect, 'select', { options }],
  ] as const)('%s ties its control to its label and message and keeps its settings', (_name, field, tag, settings) => {
    const wrapper = mount(field as Component, {
      props: { label: 'Name', error: 'Required.', name: 'who', required: true, disabled: true, size: 'sm', ...settings },
      attrs: { class: 'compact', 'aria-label': 'Who' },
    })
    const control = wrapper.get(tag)
    const message = wrapper.get('.o-field__message')
    expect(wrapper.get('label').attributes('for')).toBe(control.attributes('id'))
    expect(control.attributes('aria-describedby')).toBe(message.attributes('id'))
    expect(control.attributes()).toMatchObject({ 'aria-invalid': 'true', 'aria-label': 'Who', name: 'who', required: '', disabled: '' })
    expect(wrapper.classes()).toEqual(expect.arrayContaining(['o-field', 'o-field--sm', 'has-error', 'is-disabled', 'compact']))
    for (const [key, value] of Object.entries(settings)) {
      if (key !== 'options') expect(control.attributes(key.toLowerCase())).toBe(value === true ? '' : String(value))
    }
  })
})

describe('OSelect', () => {
  it('shows a placeholder that cannot be chosen while nothing is selected', () => {
    const wrapper = mount(OSelect, { props: { options, placeholder: 'Choose a translation' } })
    const select = wrapper.get('select').element as HTMLSelectElement
    const first = select.options[0]
    expect(first.text).toBe('Choose a translation')
    expect(first.disabled).toBe(true)
    expect(select.selectedIndex).toBe(0)
  })

  it('selects the option matching the value, numbers included', async () => {
    const wrapper = mount(OSelect, { props: { options, placeholder: 'Choose', modelValue: 'web' } })
    const select = wrapper.get('select').element as HTMLSelectElement
    expect(select.value).toBe('web')
    await wrapper.setProps({ modelValue: 3 })
    expect(select.value).toBe('3')
    await wrapper.setProps({ modelValue: null })
    expect(select.selectedIndex).toBe(0)
  })

  it('puts its accessible name on the list itself and its class on the outer box', () => {
    const wrapper = mount(OSelect, { props: { options }, attrs: { 'aria-label': 'Theme', class: 'compact' } })
    expect(wrapper.get('select').attributes('aria-label')).toBe('Theme')
    expect(wrapper.classes()).toContain('compact')
    expect(wrapper.attributes('aria-label')).toBeUndefined()
  })

  it('emits the chosen value as a string', async () => {
    const wrapper = mount(OSelect, { props: { options } })
    await wrapper.get('select').setValue('3')
    expect(wrapper.emitted('update:modelValue')).toEqual([['3']])
  })
})

describe('OSwitch', () => {
  it('is a switch that flips on click unless disabled', async () => {
    const wrapper = mount(OSwitch, { props: { modelValue: false, label: 'Auto-advance' } })
    const button = wrapper.get('[role="switch"]')
    expect(button.attributes('aria-checked')).toBe('false')
    expect(button.attributes('aria-labelledby')).toBe(wrapper.get('label').attributes('id'))
    await button.trigger('click')
    expect(wrapper.emitted('update:modelValue')).toEqual([[true]])

    const disabled = mount(OSwitch, { props: { modelValue: true, disabled: true } })
    disabled.get('button').element.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    expect(disabled.emitted('update:modelValue')).toBeUndefined()
  })
})

describe('OCheckbox', () => {
  it('reports the new state', async () => {
    const wrapper = mount(OCheckbox, { props: { modelValue: false, label: 'Remember me' } })
    await wrapper.get('input').setValue(true)
    expect(wrapper.emitted('update:modelValue')).toEqual([[true]])
  })
})

describe('OTextarea', () => {
  it('grows to its content with autoresize', async () => {
    const wrapper = mount(OTextarea, { props: { autoresize: true }, attachTo: document.body })
    const area = wrapper.get('textarea').element as HTMLTextAreaElement
    Object.defineProperty(area, 'scrollHeight', { configurable: true, get: () => 120 })
    await wrapper.get('textarea').setValue('line\nline\nline\nline')
    expect(area.style.height).toBe('120px')
    wrapper.unmount()
  })
})

describe('OTabs', () => {
  const tabs = [
    { id: 'upcoming', label: 'Upcoming', count: 4 },
    { id: 'archived', label: 'Archived' },
    { id: 'shared', label: 'Shared', disabled: true },
  ]

  it('emits the id of an enabled tab and marks the selected one', async () => {
    const wrapper = mount(OTabs, { props: { tabs, modelValue: 'upcoming' } })
    const buttons = wrapper.findAll('[role="tab"]')
    expect(wrapper.find('[role="tablist"]').exists()).toBe(true)
    expect(buttons.map((b) => b.attributes('aria-selected'))).toEqual(['true', 'false', 'false'])
    expect(buttons[0].get('.o-tabs__count').text()).toBe('4')
    await buttons[1].trigger('click')
    buttons[2].element.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    expect(wrapper.emitted('update:modelValue')).toEqual([['archived']])
  })

  it('moves with the arrow keys, skipping disabled tabs', async () => {
    const wrapper = mount(OTabs, { props: { tabs, modelValue: 'archived' }, attachTo: document.body })
    await wrapper.findAll('[role="tab"]')[1].trigger('keydown', { key: 'ArrowRight' })
    expect(wrapper.emitted('update:modelValue')).toEqual([['upcoming']])
    wrapper.unmount()
  })
})
