import { afterEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import InboxView from '@/views/inbox/InboxView.vue'
import { useMemoryStorage } from '../../support/memoryStorage'

let wrapper: VueWrapper | null = null
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

describe('InboxView', () => {
  it('shows each tab its own empty state', async () => {
    useMemoryStorage()
    setActivePinia(createPinia())
    wrapper = mount(InboxView, { attachTo: document.body })
    const cases: [string, string, string][] = [
      ['All', "You're all caught up", 'Shared notes, prayer requests, and updates from your church will land here.'],
      ['Mentions', 'No mentions yet', "When someone @mentions you in a note, you'll see it here."],
      ['Shared notes', 'No shared notes', 'Notes shared with you by your church family will appear here.'],
      ['Prayer', 'No prayer requests yet', "When your church shares a prayer request, you'll see it here."],
    ]
    for (const [tab, title, description] of cases) {
      const button = wrapper.findAll('[role="tab"]').find((t) => t.text().includes(tab))!
      await button.trigger('click')
      await flushPromises()
      expect(wrapper.text()).toContain(title)
      expect(wrapper.text()).toContain(description)
    }
  })
})
