import { afterEach, describe, expect, it, vi } from 'vitest'
import { WINDOW_RESIZED_EVENT, watchWindowMinimised } from '@/core/native'

let visibility: DocumentVisibilityState = 'visible'
function setVisibility(state: DocumentVisibilityState, event: 'resize' | 'visibilitychange') {
  visibility = state
  ;(event === 'resize' ? window : document).dispatchEvent(new Event(event))
}

afterEach(() => {
  visibility = 'visible'
  delete window.__ORLAVEX_INTERNALS__
  vi.restoreAllMocks()
})

describe('watchWindowMinimised', () => {
  it('ignores a window placed while still hidden and reports it once it was seen and is hidden again', async () => {
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility)
    visibility = 'hidden'
    const minimised = vi.fn()
    const remove = await watchWindowMinimised(minimised)
    setVisibility('hidden', 'resize')
    expect(minimised).not.toHaveBeenCalled()
    setVisibility('visible', 'visibilitychange')
    setVisibility('hidden', 'resize')
    expect(minimised).toHaveBeenCalledOnce()
    remove()
    setVisibility('visible', 'visibilitychange')
    setVisibility('hidden', 'visibilitychange')
    expect(minimised).toHaveBeenCalledOnce()
  })

  it("in the host, follows the window's own resize event and ignores what the page's visibility says", async () => {
    const handlers = new Map<string, Set<(payload: unknown) => void>>()
    window.__ORLAVEX_INTERNALS__ = {
      invoke: () => Promise.resolve(undefined),
      emit: () => Promise.resolve(),
      listen(event, handler) {
        if (!handlers.has(event)) handlers.set(event, new Set())
        handlers.get(event)!.add(handler)
        return () => handlers.get(event)!.delete(handler)
      },
    }
    const deliver = (payload: unknown) => handlers.get(WINDOW_RESIZED_EVENT)?.forEach((handler) => handler(payload))
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility)
    const minimised = vi.fn()
    const remove = await watchWindowMinimised(minimised)
    setVisibility('hidden', 'visibilitychange')
    deliver({ minimized: false })
    deliver(null)
    expect(minimised).not.toHaveBeenCalled()
    deliver({ minimized: true })
    expect(minimised).toHaveBeenCalledOnce()
    remove()
    deliver({ minimized: true })
    expect(minimised).toHaveBeenCalledOnce()
  })
})
