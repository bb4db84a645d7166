import { AxiosError } from 'axios'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { failureMessage, isNetworkError, TOO_SLOW_MESSAGE, UNREACHABLE_MESSAGE } from '@/core/http/apiErrors'
import { HOST_UNAVAILABLE_MESSAGE, HostError, invoke } from '@/core/native'

const answered = (status: number) =>
  new AxiosError('Request failed', 'ERR_BAD_RESPONSE', undefined, {}, { status, data: {}, statusText: '', headers: {}, config: {} as never })

describe('isNetworkError', () => {
  it.each<[string, unknown, boolean]>([
    ['no answer to a sent request', new AxiosError('Network Error', 'ERR_NETWORK', undefined, {}), true],
    ['a time-out', new AxiosError('timeout of 15000ms exceeded', 'ECONNABORTED', undefined, {}), true],
    ['the network code alone', Object.assign(new Error('x'), { code: 'ERR_NETWORK' }), true],
    ['any server answer, even 503', answered(503), false],
    ['a plain error', new Error('No active session available'), false],
    ['nothing', null, false],
  ])('%s → %s', (_case, error, expected) => {
    expect(isNetworkError(error)).toBe(expected)
  })

  it('counts every unanswered failure while the browser is offline', () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false)
    expect(isNetworkError(new Error('x'))).toBe(true)
    expect(isNetworkError(answered(500))).toBe(false)
  })
})

describe('failureMessage', () => {
  it('prefers the server\'s description, then the error\'s message, then the fallback', () => {
    const described = answered(409)
    described.response!.data = { title: 'Conflict', description: 'An account with this e-mail address already exists.' }
    expect(failureMessage(described, 'fallback')).toBe('An account with this e-mail address already exists.')
    expect(failureMessage(answered(500), 'fallback')).toBe('Request failed')
    expect(failureMessage({}, 'fallback')).toBe('fallback')
  })
})

describe('failureMessage without an answer from the server', () => {
  it.each<[string, unknown, string]>([
    ['no answer', new AxiosError('Network Error', 'ERR_NETWORK', undefined, {}), UNREACHABLE_MESSAGE],
    ['the client\'s time-out', new AxiosError('timeout of 15000ms exceeded', 'ECONNABORTED', undefined, {}), TOO_SLOW_MESSAGE],
    ['a time-out reported as such', new AxiosError('timeout exceeded', 'ETIMEDOUT', undefined, {}), TOO_SLOW_MESSAGE],
    ['a connection aborted before any answer', new AxiosError('Request aborted', 'ECONNABORTED', undefined, {}), UNREACHABLE_MESSAGE],
    ['a server answer still gives its own text', answered(502), 'Request failed'],
  ])('%s', (_case, error, expected) => {
    expect(failureMessage(error, 'fallback')).toBe(expected)
  })
})

describe('failures of the native host', () => {
  afterEach(() => {
    delete window.__ORLAVEX_INTERNALS__
    vi.restoreAllMocks()
  })

  it.each<[string, unknown, string]>([
    ['a plain refusal text', 'Presenter window URL is not allowed.', 'Presenter window URL is not allowed.'],
    ['an error thrown by the bridge', new Error('Main window not found'), 'Main window not found'],
    ['an empty text', '', 'The native host could not run "open_presenter_window".'],
    ['something without words', { code: 3 }, 'The native host could not run "open_presenter_window".'],
  ])('reads %s as one HostError with the host\'s sentence', async (_case, reason, expected) => {
    window.__ORLAVEX_INTERNALS__ = { invoke: () => Promise.reject(reason), listen: () => () => {}, emit: async () => {} }
    const failure = await invoke('open_presenter_window').catch((error: unknown) => error)
    expect(failure).toBeInstanceOf(HostError)
    expect(failureMessage(failure, 'fallback')).toBe(expected)
  })

  it('says there is no host, and never blames the server for a host failure while offline', async () => {
    const failure = await invoke('get_display_monitors').catch((error: unknown) => error)
    expect(failure).toEqual(new HostError(HOST_UNAVAILABLE_MESSAGE))
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false)
    expect(failureMessage(new HostError('No monitor'), 'fallback')).toBe('No monitor')
  })
})
