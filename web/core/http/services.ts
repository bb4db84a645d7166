// The REST services: one object per resource, one method per endpoint. They
// keep no state, return the response body (or nothing) and let failures
// through to their caller. Only authService touches the token store.
import { apiClient } from './apiClient'
import { requireAuthResponse, type AuthResponse, type User } from '../session/account'
import { refreshCoordinator } from '../session/refreshCoordinator'
import { tokenStore } from '../session/tokenStore'
import type {
  CommunityFeed,
  CommunityPost,
  ManagedUser,
  ManagedUserChange,
  Note,
  NoteFields,
  NoteUpdate,
  PasswordResetResult,
  PlanDay,
  PlanFields,
  PlatformStats,
  PostFields,
  ReadingPlan,
  RegistrationMode,
  RegistrationSetting,
  UserPage,
  UserQuery,
} from './serverRecords'

export const NO_SESSION_MESSAGE = 'No active session available'

function keepTokens(body: AuthResponse): AuthResponse {
  const response = requireAuthResponse(body)
  tokenStore.set(response.accessToken, response.refreshToken)
  return response
}

// Sign-in, registration, password change and sign-out prove who the user is;
// their 401 is a wrong password or a spent token, never a reason to refresh.
const CREDENTIALS = { authCall: 'credentials' } as const

export const authService = {
  /** `invitationCode` is sent only when given (a server that asks for one). */
  async register(email: string, password: string, displayName: string, invitationCode?: string): Promise<AuthResponse> {
    const body: Record<string, string> = { email, password, displayName }
    if (invitationCode !== undefined) body.invitationCode = invitationCode
    const { data } = await apiClient.post<AuthResponse>('/api/auth/register', body, CREDENTIALS)
    return keepTokens(data)
  },

  /** Whether this server takes new accounts, and whether it asks for an invitation code. */
  async registrationMode(): Promise<RegistrationMode> {
    return (await apiClient.get<{ mode: RegistrationMode }>('/api/auth/registration')).data.mode
  },

  async login(email: string, password: string): Promise<AuthResponse> {
    const { data } = await apiClient.post<AuthResponse>('/api/auth/login', { email, password }, CREDENTIALS)
    return keepTokens(data)
  },

  /**
   * Ends this device's session on the server (the stored refresh token names
   * it). Never fails: the local tokens go whatever the server says.
   */
  async logout(): Promise<void> {
    if (tokenStore.hasSession()) {
      try {
        await tokenStore.load()
        const refreshToken = tokenStore.getRefresh()
        await apiClient.post('/api/auth/logout', refreshToken ? { refreshToken } : {}, CREDENTIALS)
      } catch (error) {
        console.warn('[auth] server logout failed; clearing local tokens anyway', error)
      }
    }
    tokenStore.clear()
  },

  /**
   * Ends every session of the user on every device, which needs the access
   * token. Unlike `logout` its failure is passed on and the local tokens
   * stay: the other devices are still signed in, and only a session that is
   * kept can ask again.
   */
  async logoutEverywhere(): Promise<void> {
    await apiClient.post('/api/auth/logout', { everywhere: true })
    tokenStore.clear()
  },

  /** One refresh at a time across tabs, with the stored token read once it is this caller's turn. */
  async refresh(): Promise<AuthResponse> {
    if (!tokenStore.hasSession()) throw new Error(NO_SESSION_MESSAGE)
    return refreshCoordinator.refresh(async (refreshToken) => {
      const { data } = await apiClient.post<AuthResponse>(
        '/api/auth/refresh',
        { refreshToken: refreshToken ?? null },
        { authCall: 'refresh' },
      )
      return keepTokens(data)
    })
  },

  async changePassword(currentPassword: string, newPassword: string): Promise<void> {
    await apiClient.post('/api/auth/change-password', { currentPassword, newPassword }, CREDENTIALS)
  },
}

export const usersService = {
  async getMe(): Promise<User> {
    return (await apiClient.get<User>('/api/users/me')).data
  },
  async updateProfile(displayName: string): Promise<User> {
    return (await apiClient.put<User>('/api/users/me', { displayName })).data
  },
}

export const notesService = {
  async getMyNotes(): Promise<Note[]> {
    return (await apiClient.get<Note[]>('/api/notes')).data
  },
  async getVerseNotes(verseRef: string, sharedOnly = false): Promise<Note[]> {
    const path = `/api/notes/verse/${encodeURIComponent(verseRef)}`
    return (await apiClient.get<Note[]>(path, { params: { sharedOnly } })).data
  },
  async create(fields: NoteFields): Promise<Note> {
    const { verseRef, content, tags, isShared } = fields
    return (await apiClient.post<Note>('/api/notes', { verseRef, content, tags, isShared })).data
  },
  async update(id: string, fields: NoteUpdate): Promise<Note> {
    const { content, tags, isShared } = fields
    return (await apiClient.put<Note>(`/api/notes/${id}`, { content, tags, isShared })).data
  },
  async delete(id: string): Promise<void> {
    await apiClient.delete(`/api/notes/${id}`)
  },
}

export const plansService = {
  async getMyPlans(): Promise<ReadingPlan[]> {
    return (await apiClient.get<ReadingPlan[]>('/api/plans')).data
  },
  async getPlan(id: string): Promise<ReadingPlan> {
    return (await apiClient.get<ReadingPlan>(`/api/plans/${id}`)).data
  },
  async create(fields: PlanFields): Promise<ReadingPlan> {
    const { title, description, isPublic } = fields
    return (await apiClient.post<ReadingPlan>('/api/plans', { title, description: description ?? null, isPublic })).data
  },
  async join(id: string): Promise<void> {
    await apiClient.post(`/api/plans/${id}/join`)
  },
  /** `dayNumber` is the day just completed. */
  async recordProgress(id: string, dayNumber: number): Promise<void> {
    await apiClient.post(`/api/plans/${id}/progress`, { dayNumber })
  },
  async addDay(id: string, day: PlanDay): Promise<ReadingPlan> {
    const { dayNumber, title, verseRefs } = day
    return (await apiClient.post<ReadingPlan>(`/api/plans/${id}/days`, { dayNumber, title, verseRefs })).data
  },
  async publish(id: string): Promise<ReadingPlan> {
    return (await apiClient.post<ReadingPlan>(`/api/plans/${id}/publish`)).data
  },
  async archive(id: string): Promise<ReadingPlan> {
    return (await apiClient.post<ReadingPlan>(`/api/plans/${id}/archive`)).data
  },
  async delete(id: string): Promise<void> {
    await apiClient.delete(`/api/plans/${id}`)
  },
}

function postBody(fields: PostFields) {
  const { kind, visibility, title, body, verseRef, tags, deck } = fields
  return { kind, visibility, title, body, verseRef: verseRef ?? null, tags, deck: deck ?? null }
}

export const communityService = {
  /** `before` is a paging cursor the server understands; the screens never send it. */
  async getFeed(feed: CommunityFeed, take = 30, before?: string): Promise<CommunityPost[]> {
    return (await apiClient.get<CommunityPost[]>('/api/community', { params: { feed, take, before } })).data
  },
  /** One post with its whole deck (feeds carry only `deckSummary`). */
  async getPost(id: string): Promise<CommunityPost> {
    return (await apiClient.get<CommunityPost>(`/api/community/${id}`)).data
  },
  async create(fields: PostFields): Promise<CommunityPost> {
    return (await apiClient.post<CommunityPost>('/api/community', postBody(fields))).data
  },
  async update(id: string, fields: PostFields): Promise<CommunityPost> {
    return (await apiClient.put<CommunityPost>(`/api/community/${id}`, postBody(fields))).data
  },
  async delete(id: string): Promise<void> {
    await apiClient.delete(`/api/community/${id}`)
  },
  async report(id: string, reason: string | null = null): Promise<void> {
    await apiClient.post(`/api/community/${id}/reports`, { reason })
  },
}

export const adminService = {
  async getUsers(query: UserQuery): Promise<UserPage> {
    const search = query.search?.trim()
    const params: Record<string, string | number> = { page: query.page, pageSize: query.pageSize }
    if (search) params.search = search
    if (query.role) params.role = query.role
    return (await apiClient.get<UserPage>('/api/admin/users', { params })).data
  },
  async getStats(): Promise<PlatformStats> {
    return (await apiClient.get<PlatformStats>('/api/admin/stats')).data
  },
  async updateUser(id: string, change: ManagedUserChange): Promise<ManagedUser> {
    return (await apiClient.patch<ManagedUser>(`/api/admin/users/${id}`, change)).data
  },
  async deleteUser(id: string): Promise<void> {
    await apiClient.delete(`/api/admin/users/${id}`)
  },
  async resetPassword(id: string): Promise<PasswordResetResult> {
    return (await apiClient.post<PasswordResetResult>(`/api/admin/users/${id}/reset-password`)).data
  },
  async revokeSessions(id: string): Promise<void> {
    await apiClient.post(`/api/admin/users/${id}/revoke-sessions`)
  },
  async getRegistration(): Promise<RegistrationSetting> {
    return (await apiClient.get<RegistrationSetting>('/api/admin/registration')).data
  },
  /** Chooses the mode; `renewInvitationCode` replaces the code (the old one stops working). */
  async setRegistration(mode: RegistrationMode, renewInvitationCode = false): Promise<RegistrationSetting> {
    return (await apiClient.put<RegistrationSetting>('/api/admin/registration', { mode, renewInvitationCode })).data
  },
}
