// The checks a new password passes before it is sent, in the order the
// security section reports them: only the first failing one is shown.
export const MIN_PASSWORD_LENGTH = 8

export interface PasswordChangeForm {
  current: string
  next: string
  confirmation: string
}

/** The message of the first rule the form breaks, or null when it may be sent. */
export function passwordChangeProblem({ current, next, confirmation }: PasswordChangeForm): string | null {
  if (current === '' || next === '' || confirmation === '') return 'Please fill in every field.'
  if (next.length < MIN_PASSWORD_LENGTH) return 'New password must be at least 8 characters.'
  if (!/[A-Z]/.test(next) || !/[a-z]/.test(next) || !/[0-9]/.test(next)) {
    return 'Password must contain uppercase, lowercase, and a digit.'
  }
  if (next !== confirmation) return 'New password and confirmation do not match.'
  return null
}
