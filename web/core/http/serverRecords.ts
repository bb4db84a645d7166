// Records of the Orlavex server's REST API, as far as the client reads them.
import type { Role, User } from '../session/account'

/** A personal verse note; `verseRef` uses book codes, e.g. "JHN.3.16". */
export interface Note {
  id: string
  verseRef: string
  content: string
  tags: string[]
  isShared: boolean
  createdAt: string
  updatedAt: string
}

export interface NoteFields {
  verseRef: string
  content: string
  tags: string[]
  isShared: boolean
}

export type NoteUpdate = Omit<NoteFields, 'verseRef'>

export type PlanStatus = 'Draft' | 'Active' | 'Archived' | 'Completed'

export interface PlanDay {
  dayNumber: number
  title: string
  /** The first verse of each chapter to read, "BOOK.CHAPTER.1". */
  verseRefs: string[]
}

export interface PlanParticipant {
  userId: string
  displayName?: string
  /** Days completed; 0 before the first. */
  currentDay: number
  joinedAt: string
}

export interface ReadingPlan {
  id: string
  title: string
  description: string | null
  status: PlanStatus
  isPublic: boolean
  createdBy: string
  createdAt: string
  days: PlanDay[]
  participants: PlanParticipant[]
}

export interface PlanFields {
  title: string
  description: string | null
  isPublic: boolean
}

export type PostKind = 'Post' | 'FavouriteVerse' | 'NotationDeck'
export type PostVisibility = 'Private' | 'Public'
export type CommunityFeed = 'everyone' | 'mine'

/** A notation deck as it travels inside a post; its shape belongs to the notation model. */
export type PostedDeck = Record<string, unknown>

/** What a feed card shows of a shared deck; the feed carries this instead of the deck. */
export interface PostedDeckSummary {
  id: string | null
  title: string
  slideCount: number
  /** The first slide for the card's preview, or null when it is too large to preview. */
  firstSlide: Record<string, unknown> | null
}

/** What an author writes: the body of a create or an update. */
export interface PostFields {
  kind: PostKind
  visibility: PostVisibility
  title: string
  body: string
  verseRef: string | null
  tags: string[]
  /** The whole deck: only in a single post (getPost, create, update), null in feeds. */
  deck: PostedDeck | null
}

export interface CommunityPost extends PostFields {
  id: string
  deckSummary?: PostedDeckSummary | null
  authorDisplayName: string
  createdAt: string
  isMine: boolean
}


export interface ManagedUser extends User {
  lastLoginAt: string | null
  sessionVersion: number
}

export interface UserPage {
  users: ManagedUser[]
  total: number
}

export interface UserQuery {
  page: number
  pageSize: number
  search?: string
  role?: Role | null
}

export interface PlatformStats {
  totalUsers: number
  activeUsers: number
  adminUsers: number
  totalChurches: number
  totalNotes: number
  totalPlans: number
  totalCommunityPosts: number
}

export interface PasswordResetResult {
  temporaryPassword: string
}

/** Who may make an account: anyone, only with the administrator's invitation code, or nobody. */
export type RegistrationMode = 'Open' | 'Invitation' | 'Closed'
export const REGISTRATION_MODES: readonly RegistrationMode[] = ['Open', 'Invitation', 'Closed']

/** The registration policy as the administrator sees it. */
export interface RegistrationSetting {
  mode: RegistrationMode
  /** The code to share while invitations are on; null until one was made. */
  invitationCode: string | null
}

/** One change at a time: a new role or the active flag. */
export type ManagedUserChange = { role: Role } | { isActive: boolean }
