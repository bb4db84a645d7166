import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import OAvatar from '@/components/OAvatar.vue'
import OKbd from '@/components/OKbd.vue'
import OChip from '@/components/OChip.vue'
import OLabel from '@/components/OLabel.vue'
import { AVATAR_COLORS, avatarColor, avatarInitials } from '@/components/avatar'

describe('OAvatar', () => {
  it.each([
    ['Grace Okafor', 'GO'],
    ['grace mary okafor', 'GM'],
    ['  ruth   ann ', 'RA'],
    ['Ruth', 'R'],
    ['élodie', 'É'],
    ['   ', '?'],
    ['', '?'],
  ])('%j shows %j', (name, initials) => {
    expect(avatarInitials(name)).toBe(initials)
    const wrapper = mount(OAvatar, { props: { name } })
    expect(wrapper.find('.o-avatar__initials').text()).toBe(initials)
  })

  it('picks one of eight colours by the first character code', () => {
    // "A" is 65 and "I" is 73: both 1 modulo 8.
    expect(avatarColor('A')).toBe('violet')
    expect(avatarColor('IX')).toBe('violet')
    expect(avatarColor('H')).toBe(AVATAR_COLORS[72 % 8])
    expect(mount(OAvatar, { props: { name: 'Amos' } }).classes()).toContain('o-avatar--violet')
  })

  it('shows the picture when there is one, with the name as tooltip', () => {
    const wrapper = mount(OAvatar, { props: { name: 'Grace Okafor', src: 'https://example.test/g.png' } })
    expect(wrapper.find('img').attributes('src')).toBe('https://example.test/g.png')
    expect(wrapper.find('.o-avatar__initials').exists()).toBe(false)
    expect(wrapper.attributes('title')).toBe('Grace Okafor')
  })

  it('falls back to the initials when the picture fails', async () => {
    const wrapper = mount(OAvatar, { props: { name: 'Grace Okafor', src: 'broken.png' } })
    await wrapper.find('img').trigger('error')
    expect(wrapper.find('.o-avatar__initials').text()).toBe('GO')
  })
})

describe('OKbd', () => {
  it.each([
    ['⌘+K', ['⌘', 'K']],
    ['Ctrl + Shift + P', ['Ctrl', 'Shift', 'P']],
    [['Shift', '→'], ['Shift', '→']],
  ])('draws %j as key caps', (keys, caps) => {
    const wrapper = mount(OKbd, { props: { keys } })
    expect(wrapper.findAll('.o-kbd__key').map((k) => k.text())).toEqual(caps)
  })
})

describe('OChip', () => {
  it('offers a "Remove" button only when removable', async () => {
    expect(mount(OChip, { slots: { default: 'Psalms' } }).find('button').exists()).toBe(false)
    const wrapper = mount(OChip, { props: { removable: true }, slots: { default: 'Psalms' } })
    const remove = wrapper.get('button')
    expect(remove.attributes('aria-label')).toBe('Remove')
    await remove.trigger('click')
    expect(wrapper.emitted('remove')).toHaveLength(1)
  })
})

describe('OLabel', () => {
  it('marks required and optional fields', () => {
    expect(mount(OLabel, { props: { required: true }, slots: { default: 'Email' } }).find('.o-label__required').text()).toBe('*')
    expect(mount(OLabel, { props: { optional: true }, slots: { default: 'Bio' } }).text()).toBe('Bio (optional)')
  })
})
