import { afterEach, describe, expect, it, vi } from 'vitest'
import { watchWindowMinimised } from '@/core/native'

let visibility: DocumentVisibilityState = 'visible'
function setVisibility(state: DocumentVisibilityState, event: 'resize' | 'visibilitychange') {
  visibility = state
  ;(event === 'resize' ? window : document).dispatchEvent(new Event(event))
}

afterEach(() => {
  visibility = 'visible'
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
})
