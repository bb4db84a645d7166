import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createToastQueue } from '@/shell/useOToast'

beforeEach(() => {
  vi.useFakeTimers()
})
afterEach(() => {
  vi.useRealTimers()
})

const onScreen = (queue: ReturnType<typeof createToastQueue>) => queue.toasts.value.map((t) => t.title)

describe('toast queue', () => {
  it('shows three notices raised at once one after another, three seconds each', () => {
    const queue = createToastQueue()
    const ids = [queue.success('Saved'), queue.error('Failed', 'The server said no.'), queue.info('Heads up')]
    expect(ids).toEqual([1, 2, 3])
    expect(onScreen(queue)).toEqual(['Saved'])
    vi.advanceTimersByTime(2999)
    expect(onScreen(queue)).toEqual(['Saved'])
    vi.advanceTimersByTime(1)
    expect(onScreen(queue)).toEqual(['Failed'])
    expect(queue.toasts.value[0]).toEqual({ id: 2, type: 'error', title: 'Failed', description: 'The server said no.', durationMs: 3000 })
    vi.advanceTimersByTime(3000)
    expect(onScreen(queue)).toEqual(['Heads up'])
    vi.advanceTimersByTime(3000)
    expect(onScreen(queue)).toEqual([])
  })

  it('shows the next notice at once when the first is dismissed, with a full three seconds of its own', () => {
    const queue = createToastQueue()
    const first = queue.warning('One')
    queue.success('Two')
    vi.advanceTimersByTime(1000)
    queue.dismiss(first)
    expect(onScreen(queue)).toEqual(['Two'])
    // The first notice's timer is gone: nothing happens when it would have fired.
    vi.advanceTimersByTime(2500)
    expect(onScreen(queue)).toEqual(['Two'])
    vi.advanceTimersByTime(500)
    expect(onScreen(queue)).toEqual([])
  })

  it('drops a waiting notice that is dismissed before its turn, and keeps counting ids', () => {
    const queue = createToastQueue()
    queue.info('Shown')
    const waiting = queue.info('Never shown')
    queue.info('Third')
    queue.dismiss(waiting)
    vi.advanceTimersByTime(3000)
    expect(onScreen(queue)).toEqual(['Third'])
    queue.dismiss(999)
    expect(onScreen(queue)).toEqual(['Third'])
    expect(queue.success('Later')).toBe(4)
  })
})
