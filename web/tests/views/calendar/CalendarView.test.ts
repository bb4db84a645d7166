import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { CALENDAR_STORAGE_KEY } from '@/views/calendar/calendarModel'
import { useMemoryStorage, type MemoryStorage } from '../../support/memoryStorage'

vi.mock('@/core/platform', () => ({ isNativeShell: false, isMacPlatform: false }))

const { default: CalendarView } = await import('@/views/calendar/CalendarView.vue')
const { useOToast } = await import('@/shell/useOToast')

let storage: MemoryStorage
let wrapper: VueWrapper | null = null

beforeEach(() => {
  storage = useMemoryStorage()
  setActivePinia(createPinia())
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(2026, 11, 16, 14, 0))
})

afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  for (const notice of useOToast().toasts.value) useOToast().dismiss(notice.id)
  vi.useRealTimers()
})

async function openCalendar() {
  wrapper = mount(CalendarView, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

const button = (name: string) =>
  Array.from(document.querySelectorAll('button')).find((b) => (b.getAttribute('aria-label') ?? b.textContent?.trim()) === name)!
const title = () => document.querySelector('.calendar-view__title')?.textContent
const dialog = () => document.querySelector('[role="dialog"]')
async function press(key: string, target: Element = document.body) {
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }))
  await flushPromises()
}
async function typeTitle(text: string) {
  const input = dialog()!.querySelector('input')!
  input.value = text
  input.dispatchEvent(new Event('input'))
  await flushPromises()
}

describe('CalendarView', () => {
  it('tells the user an event is not stored when storage refuses it, and keeps the dialog and what was stored', async () => {
    storage.setItem(CALENDAR_STORAGE_KEY, '[]')
    const setItem = vi.spyOn(storage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError')
    })
    await openCalendar()
    button('New event').click()
    await flushPromises()
    await typeTitle('Advent concert')
    button('Create event').click()
    await flushPromises()

    expect(useOToast().toasts.value).toMatchObject([{ type: 'error', title: 'Event not stored', description: expect.stringMatching(/storage refused/) }])
    expect(dialog()?.querySelector('[role="alert"]')?.textContent).toMatch(/^Not stored\./)
    expect(dialog()!.querySelector('input')!.value).toBe('Advent concert')
    expect(document.querySelector('.cal-week__event')).toBeNull()
    expect(storage.getItem(CALENDAR_STORAGE_KEY)).toBe('[]')

    setItem.mockRestore()
    button('Create event').click()
    await flushPromises()
    expect(dialog()).toBeNull()
    expect(document.querySelector('.cal-week__event')?.getAttribute('aria-label')).toBe('Advent concert, Service, 9am to 10am')
    expect(JSON.parse(storage.getItem(CALENDAR_STORAGE_KEY)!)).toHaveLength(1)
  })

  it('moves between views and through time from the keyboard', async () => {
    await openCalendar()
    expect(title()).toBe('December 2026')
    await press('m')
    expect(document.querySelector('.cal-month')).not.toBeNull()
    await press('ArrowRight')
    expect(title()).toBe('January 2027')
    await press('t')
    await press('d')
    expect(title()).toBe('Wednesday, December 16, 2026')
    await press('ArrowLeft')
    expect(title()).toBe('Tuesday, December 15, 2026')
    await press('a')
    expect(title()).toBe('Upcoming')
    await press('w')
    expect(document.querySelectorAll('.cal-week__column')).toHaveLength(7)

    // Letters typed into a field are text, not commands.
    await press('n')
    expect(dialog()).not.toBeNull()
    await press('m', dialog()!.querySelector('input')!)
    expect(document.querySelector('.cal-month')).toBeNull()
  })

  it('opens a day from the month and from the small month, and returns focus when a dialog closes', async () => {
    storage.setItem(
      CALENDAR_STORAGE_KEY,
      JSON.stringify([{ id: 'p', title: 'Prayer', category: 'prayer', start: new Date(2026, 11, 18, 7).toISOString(), end: new Date(2026, 11, 18, 8).toISOString(), allDay: false }]),
    )
    await openCalendar()
    await press('a')
    button('Monday, December 21').click()
    await flushPromises()
    expect(title()).toBe('Monday, December 21, 2026')

    await press('m')
    button('18: open Friday, December 18').click()
    await flushPromises()
    expect(title()).toBe('Friday, December 18, 2026')

    const event = document.querySelector<HTMLElement>('[data-event-id="p"]')!
    event.focus()
    event.click()
    await flushPromises()
    expect(dialog()?.querySelector('h2')?.textContent).toBe('Edit event')
    await press('Escape')
    expect(dialog()).toBeNull()
    expect(document.activeElement).toBe(event)
  })
})
