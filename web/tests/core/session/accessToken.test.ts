import { describe, expect, it } from 'vitest'
import { decodeTokenPayload, isTokenValid } from '@/core/session/accessToken'

function base64url(text: string): string {
  return Buffer.from(text, 'utf8').toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
}

function jwt(payload: unknown): string {
  return `${base64url('{"alg":"HS256","typ":"JWT"}')}.${base64url(JSON.stringify(payload))}.signature`
}

const EXP = 1_900_000_000

describe('isTokenValid', () => {
  it('is valid up to and including exp × 1000 ms and invalid one millisecond later', () => {
    const token = jwt({ exp: EXP })
    expect(isTokenValid(token, EXP * 1000 - 1)).toBe(true)
    expect(isTokenValid(token, EXP * 1000)).toBe(true)
    expect(isTokenValid(token, EXP * 1000 + 1)).toBe(false)
    expect(isTokenValid(token, (EXP + 1) * 1000)).toBe(false)
  })

  it('uses the current time by default', () => {
    const now = Math.floor(Date.now() / 1000)
    expect(isTokenValid(jwt({ exp: now + 60 }))).toBe(true)
    expect(isTokenValid(jwt({ exp: now - 1 }))).toBe(false)
  })

  it.each([
    ['nothing', undefined],
    ['null', null],
    ['an empty string', ''],
    ['no payload part', 'header-only'],
    ['an empty payload part', 'header..sig'],
    ['a payload that is not Base64', 'h.%%%%.s'],
    ['a payload that is not JSON', `h.${base64url('not json')}.s`],
    ['a payload that is not an object', `h.${base64url('42')}.s`],
    ['a payload without exp', jwt({ sub: 'user' })],
    ['a string exp', jwt({ exp: String(EXP) })],
    ['a null exp', jwt({ exp: null })],
  ])('treats %s as expired', (_case, token) => {
    expect(isTokenValid(token as string | null | undefined, 0)).toBe(false)
  })

  it('decodes Base64url payloads that need "-", "_" and padding', () => {
    // Chosen so that the encoded payload contains both URL-safe characters.
    const payload = { exp: EXP, name: '~~~???>>>' }
    const token = jwt(payload)
    expect(token.split('.')[1]).toMatch(/[-_]/)
    expect(decodeTokenPayload(token)).toEqual(payload)
    expect(isTokenValid(token, 0)).toBe(true)
  })

  it('decodes UTF-8 text in the payload', () => {
    expect(decodeTokenPayload(jwt({ exp: 1, name: 'Zoë Ångström' }))).toEqual({ exp: 1, name: 'Zoë Ångström' })
  })
})
