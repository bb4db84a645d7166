import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import SetupGuide from '@/views/dashboard/SetupGuide.vue'
import { firstOpenStep, readSetupGuide, SETUP_GUIDE_KEY, skipStep, type SetupFacts } from '@/views/dashboard/setupGuide'
import { useMemoryStorage, type MemoryStorage } from '../../support/memoryStorage'
import { shellRouter } from '../../support/shellRouter'

let storage: MemoryStorage
let wrapper: VueWrapper | null = null

beforeEach(() => {
  storage = useMemoryStorage()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
})

const NOTHING_DONE: SetupFacts = { displayName: '', planCount: 0, churchId: null }

describe('setup guide state', () => {
  it.each([
    ['nothing stored', null, { dismissed: false, skipped: [] }],
    ['unreadable JSON', '{not json', { dismissed: false, skipped: [] }],
    ['a stored list', '[1,2]', { dismissed: false, skipped: [] }],
    ['good state', '{"dismissed":true,"skipped":["plan"]}', { dismissed: true, skipped: ['plan'] }],
    ['repeats, unknown ids and wrong types', '{"dismissed":"yes","skipped":["plan","plan",4,"other","invite"]}', { dismissed: false, skipped: ['plan', 'invite'] }],
  ])('reads %s', (_, raw, expected) => {
    if (raw !== null) storage.setItem(SETUP_GUIDE_KEY, raw)
    expect(readSetupGuide()).toEqual(expected)
  })

  it('opens the first step neither skipped nor complete, and after a skip the first one not skipped', () => {
    expect(firstOpenStep({ ...NOTHING_DONE, displayName: 'Ruth' }, { dismissed: false, skipped: [] })).toBe('plan')
    expect(firstOpenStep({ displayName: 'Ruth', planCount: 2, churchId: 'c1' }, { dismissed: false, skipped: [] })).toBeNull()
    // A complete step can still be the one opened after a skip.
    const next = skipStep({ dismissed: false, skipped: [] }, 'plan')
    expect(next).toEqual({ state: { dismissed: false, skipped: ['plan'] }, expanded: 'profile' })
    expect(skipStep(next.state, 'plan').state.skipped).toEqual(['plan'])
  })
})

describe('SetupGuide', () => {
  async function open(facts: SetupFacts = NOTHING_DONE) {
    const router = shellRouter()
    await router.push('/')
    wrapper = mount(SetupGuide, { props: { facts }, global: { plugins: [router] } })
    return wrapper
  }
  const count = () => wrapper!.find('.dashboard-subheading').text()
  const rowButton = (title: string) => wrapper!.findAll('.setup-guide__row').find((r) => r.text().includes(title))!

  it('counts what remains and shows the open step with its link and Skip', async () => {
    await open({ ...NOTHING_DONE, displayName: 'Ruth Abara' })
    expect(count()).toBe('2 of 3 steps remaining')
    expect(wrapper!.find('.setup-guide__step.is-done .setup-guide__title').text()).toBe('Set up your profile')
    const detail = wrapper!.find('.setup-guide__detail')
    expect(detail.text()).toContain('Walk through Scripture day-by-day')
    expect(detail.find('a').attributes('href')).toBe('/plans')
    expect(detail.find('a').text()).toBe('Browse plans')
  })

  it('skipping all three steps reads "All steps complete", and is remembered', async () => {
    await open()
    for (let i = 0; i < 3; i++) {
      const skip = wrapper!.findAll('.setup-guide__detail button').find((b) => b.text() === 'Skip')!
      await skip.trigger('click')
    }
    expect(count()).toBe('All steps complete')
    expect(wrapper!.findAll('.setup-guide__step.is-done')).toHaveLength(3)
    expect(JSON.parse(storage.getItem(SETUP_GUIDE_KEY)!)).toEqual({ dismissed: false, skipped: ['profile', 'plan', 'invite'] })
  })

  it('toggles one open row at a time', async () => {
    await open()
    await rowButton('Invite your congregation').trigger('click')
    expect(wrapper!.findAll('.setup-guide__step.is-open')).toHaveLength(1)
    expect(wrapper!.find('.setup-guide__step.is-open').text()).toContain('Invite your congregation')
    await rowButton('Invite your congregation').trigger('click')
    expect(wrapper!.findAll('.setup-guide__step.is-open')).toHaveLength(0)
  })

  it('folds the plan step away when plans arrive after the screen opened', async () => {
    await open({ ...NOTHING_DONE, displayName: 'Ruth' })
    expect(wrapper!.find('.setup-guide__detail').exists()).toBe(true)
    await wrapper!.setProps({ facts: { displayName: 'Ruth', planCount: 1, churchId: null } })
    expect(wrapper!.find('.setup-guide__detail').exists()).toBe(false)
    expect(count()).toBe('1 of 3 steps remaining')
  })

  it('"Skip setup" hides the guide for good', async () => {
    await open()
    await wrapper!.findAll('button').find((b) => b.text() === 'Skip setup')!.trigger('click')
    expect(wrapper!.find('.setup-guide').exists()).toBe(false)
    wrapper!.unmount()
    await open()
    await nextTick()
    expect(wrapper!.find('.setup-guide').exists()).toBe(false)
  })
})
