// The checks a new password passes before it is sent, in the order they are reported.
import { describe, expect, it } from 'vitest'
import { passwordChangeProblem } from '@/views/settings/passwordRules'

const FILL = 'Please fill in every field.'
const LENGTH = 'New password must be at least 8 characters.'
const KINDS = 'Password must contain uppercase, lowercase, and a digit.'
const MATCH = 'New password and confirmation do not match.'

describe('password change rules, first broken rule wins', () => {
  it.each([
    ['no current password', ['', 'Shepherd23', 'Shepherd23'], FILL],
    ['no confirmation, even with a short new password', ['old', 'abc', ''], FILL],
    ['seven characters with every kind', ['old', 'Psalm23', 'Other'], LENGTH],
    ['seven characters of one kind', ['old', 'aaaaaaa', 'aaaaaaa'], LENGTH],
    ['eight characters without upper case', ['old', 'psalm231', 'psalm231'], KINDS],
    ['no lower case', ['old', 'PSALM231', 'x'], KINDS],
    ['no digit', ['old', 'Shepherds', 'x'], KINDS],
    ['a letter outside A–Z does not count as upper case', ['old', 'ébénézer1', 'ébénézer1'], KINDS],
    ['a mismatch is reported only once the rest hold', ['old', 'Shepherd23', 'Shepherd32'], MATCH],
    ['every rule holds', ['old', 'Shepherd23', 'Shepherd23'], null],
    ['spaces count as characters', ['  ', 'Ps 23 Lord', 'Ps 23 Lord'], null],
  ])('%s', (_case, [current, next, confirmation], expected) => {
    expect(passwordChangeProblem({ current, next, confirmation })).toBe(expected)
  })
})
