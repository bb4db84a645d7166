// Account records as the Orlavex server sends them.

/** Roles in the order they are listed everywhere. Only "Admin" changes what the client allows. */
export const ROLES = ['Member', 'Presenter', 'Pastor', 'Admin'] as const
export type Role = (typeof ROLES)[number]

export function isRole(value: unknown): value is Role {
  return typeof value === 'string' && (ROLES as readonly string[]).includes(value)
}

export interface User {
  id: string
  email: string
  displayName: string
  role: Role
  churchId: string | null
  isEmailVerified: boolean
  isActive: boolean
  createdAt: string
}

/** Answer to sign-in, registration and refresh. */
export interface AuthResponse {
  accessToken: string
  /** Absent when the server keeps the current refresh token. */
  refreshToken?: string
  /** Always present on sign-in, registration and the start-up restore. */
  user?: User
}

/**
 * The authentication response in `body`, when it carries an access token; an
 * answer without one cannot start a session and is refused here, once for
 * every caller that stores tokens.
 */
export function requireAuthResponse(body: unknown): AuthResponse {
  const response = body as AuthResponse | null | undefined
  if (!response || typeof response.accessToken !== 'string' || response.accessToken === '') {
    throw new Error('The server sent no access token.')
  }
  return response
}
