import type { User } from '@/core/session/account'

export const ALICE: User = {
  id: '3f1c2a8e-5b7d-4c1e-9a2b-6d4e8f0a1b2c',
  email: 'alice@example.org',
  displayName: 'Alice Moreau',
  role: 'Admin',
  churchId: null,
  isEmailVerified: false,
  isActive: true,
  createdAt: '2024-05-01T10:00:00Z',
}

export const BOB: User = {
  id: '7a9b0c1d-2e3f-4a5b-8c6d-7e8f9a0b1c2d',
  email: 'bob@example.org',
  displayName: 'Bob Lindqvist',
  role: 'Pastor',
  churchId: null,
  isEmailVerified: true,
  isActive: true,
  createdAt: '2024-05-02T10:00:00Z',
}
