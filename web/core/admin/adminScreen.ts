// What the administration screen knows and does: the platform figures, the
// recent members, one page of accounts with its search, role filter and
// paging, the account whose panel is open, and the account actions with
// their confirmations and dialogs. Kept apart from the components so that
// they only render, and so that the rules (which load wins, when the busy
// mark clears, what a reset leaves behind) live in one place.
import { computed, reactive, ref, shallowRef, watch } from 'vue'
import { failureMessage } from '../http/apiErrors'
import { adminService } from '../http/services'
import type { ManagedUser, PlatformStats, UserPage } from '../http/serverRecords'
import type { Role } from '../session/account'

export const ADMIN_PAGE_SIZE = 25
export const RECENT_MEMBERS = 8
/** Pause in typing before the search is applied. */
export const SEARCH_PAUSE_MS = 300

export const STATS_FAILED = 'Failed to load platform stats.'
export const USERS_FAILED = 'Failed to load users.'
export const ROLE_CHANGE_FAILED = 'The role could not be changed.'

/** Why the server refused an action on one account, shown in that account's panel. */
export interface AccountNotice {
  userId: string
  text: string
}

export type AdminTab = 'overview' | 'users'
export type AdminService = typeof adminService

export interface ResetDialog {
  open: boolean
  loading: boolean
  password: string | null
  copied: boolean
}

export interface DeleteDialog {
  open: boolean
  loading: boolean
  userId: string | null
  displayName: string
  confirmation: string
}

/** The text the delete dialog asks for, exactly. */
export const DELETE_CONFIRMATION = 'delete'

export function useAdminScreen(service: AdminService = adminService) {
  const tab = ref<AdminTab>('overview')

  const stats = shallowRef<PlatformStats | null>(null)
  const statsLoading = ref(true)
  const statsError = ref<string | null>(null)

  const userPage = shallowRef<UserPage | null>(null)
  const usersLoading = ref(false)
  const usersError = ref<string | null>(null)
  const page = ref(1)
  const searchText = ref('')
  const appliedSearch = ref('')
  const roleFilter = ref<Role | null>(null)

  const recentMembers = shallowRef<ManagedUser[]>([])
  const selectedUser = shallowRef<ManagedUser | null>(null)
  const busyUserId = ref<string | null>(null)
  const armedDeactivateId = ref<string | null>(null)
  const armedRevokeId = ref<string | null>(null)
  const roleNotice = ref<AccountNotice | null>(null)

  const reset = reactive<ResetDialog>({ open: false, loading: false, password: null, copied: false })
  const deletion = reactive<DeleteDialog>({ open: false, loading: false, userId: null, displayName: '', confirmation: '' })

  let searchTimer: ReturnType<typeof setTimeout> | null = null
  let copiedTimer: ReturnType<typeof setTimeout> | null = null
  // Loads of the user page may overlap; only the latest one is shown.
  let usersLoadSeq = 0
  // A reset dialog closed while its request ran must not come back with the password.
  let resetSeq = 0

  async function loadStats() {
    statsLoading.value = true
    statsError.value = null
    try {
      stats.value = await service.getStats()
    } catch {
      statsError.value = STATS_FAILED
    } finally {
      statsLoading.value = false
    }
  }

  async function loadUsers() {
    const seq = ++usersLoadSeq
    usersLoading.value = true
    usersError.value = null
    try {
      const answer = await service.getUsers({
        page: page.value,
        pageSize: ADMIN_PAGE_SIZE,
        search: appliedSearch.value,
        role: roleFilter.value,
      })
      if (seq !== usersLoadSeq) return
      userPage.value = answer
    } catch {
      if (seq !== usersLoadSeq) return
      usersError.value = USERS_FAILED
    } finally {
      if (seq === usersLoadSeq) usersLoading.value = false
    }
  }

  async function loadRecentMembers() {
    try {
      recentMembers.value = (await service.getUsers({ page: 1, pageSize: RECENT_MEMBERS })).users
    } catch {
      recentMembers.value = []
    }
  }

  /** Opening the screen: the three loads start together. */
  function open() {
    void loadStats()
    void loadUsers()
    void loadRecentMembers()
  }

  function chooseTab(next: AdminTab) {
    tab.value = next
    if (next === 'overview') selectedUser.value = null
  }

  function typeSearch(text: string) {
    searchText.value = text
    if (searchTimer) clearTimeout(searchTimer)
    searchTimer = setTimeout(() => {
      searchTimer = null
      appliedSearch.value = searchText.value
      page.value = 1
    }, SEARCH_PAUSE_MS)
  }

  /** A role chip: the chosen role again, or null ("All"), clears the filter. */
  function chooseRole(role: Role | null) {
    roleFilter.value = role === null || role === roleFilter.value ? null : role
    page.value = 1
  }

  const hasPrev = computed(() => page.value > 1 && !usersLoading.value)
  const hasNext = computed(
    () => !usersLoading.value && userPage.value !== null && page.value * ADMIN_PAGE_SIZE < userPage.value.total,
  )
  function prevPage() {
    if (hasPrev.value) page.value -= 1
  }
  function nextPage() {
    if (hasNext.value) page.value += 1
  }

  // Whatever changes the page's query closes the panel and loads again.
  watch([page, appliedSearch, roleFilter], () => {
    selectedUser.value = null
    void loadUsers()
  })

  function toggleUser(user: ManagedUser) {
    if (selectedUser.value?.id === user.id) {
      selectedUser.value = null
      return
    }
    selectedUser.value = user
    armedDeactivateId.value = null
    armedRevokeId.value = null
    roleNotice.value = null
  }

  function closePanel() {
    selectedUser.value = null
    roleNotice.value = null
  }

  function applyUpdatedUser(updated: ManagedUser) {
    const replace = (list: ManagedUser[]) => list.map((u) => (u.id === updated.id ? updated : u))
    if (userPage.value) userPage.value = { ...userPage.value, users: replace(userPage.value.users) }
    recentMembers.value = replace(recentMembers.value)
    if (selectedUser.value?.id === updated.id) selectedUser.value = updated
    void loadStats()
  }

  /**
   * Runs an action with the busy mark on `userId`. The mark is one value: a
   * second action moves it, and the first one's end clears it. A refusal
   * shows nothing on the screen: it is passed on, so that it reaches the
   * application's error handler from the click that started it, and the
   * data stays as it was.
   */
  async function withBusy(userId: string, action: () => Promise<void>) {
    busyUserId.value = userId
    try {
      await action()
    } finally {
      busyUserId.value = null
    }
  }

  /**
   * A refused role change (the last administrator, an account gone) says
   * why in the panel and shows the role the server really holds: the page is
   * read again and the panel takes the fresh record.
   */
  async function changeRole(user: ManagedUser, role: Role) {
    if (role === user.role) return
    roleNotice.value = null
    await withBusy(user.id, async () => {
      try {
        applyUpdatedUser(await service.updateUser(user.id, { role }))
      } catch (error) {
        roleNotice.value = { userId: user.id, text: failureMessage(error, ROLE_CHANGE_FAILED) }
        await loadUsers()
        const fresh = userPage.value?.users.find((u) => u.id === user.id)
        if (fresh && selectedUser.value?.id === user.id) selectedUser.value = fresh
      }
    })
  }

  async function activate(user: ManagedUser) {
    await withBusy(user.id, async () => applyUpdatedUser(await service.updateUser(user.id, { isActive: true })))
  }

  function armDeactivate(user: ManagedUser) {
    armedDeactivateId.value = user.id
  }
  function armRevoke(user: ManagedUser) {
    armedRevokeId.value = user.id
  }
  function disarm() {
    armedDeactivateId.value = null
    armedRevokeId.value = null
  }

  async function confirmDeactivate(user: ManagedUser) {
    armedDeactivateId.value = null
    await withBusy(user.id, async () => applyUpdatedUser(await service.updateUser(user.id, { isActive: false })))
  }

  async function confirmRevoke(user: ManagedUser) {
    armedRevokeId.value = null
    await withBusy(user.id, async () => {
      await service.revokeSessions(user.id)
      await loadUsers()
      // The panel shows the reloaded record, or closes when the user left the page.
      selectedUser.value = userPage.value?.users.find((u) => u.id === user.id) ?? null
    })
  }

  async function resetPassword(user: ManagedUser) {
    if (busyUserId.value === user.id || reset.loading) return
    const seq = ++resetSeq
    Object.assign(reset, { open: true, loading: true, password: null, copied: false })
    try {
      const { temporaryPassword } = await service.resetPassword(user.id)
      if (seq !== resetSeq) return
      Object.assign(reset, { loading: false, password: temporaryPassword })
    } catch {
      if (seq === resetSeq) closeReset()
    }
  }

  async function copyPassword(write: (text: string) => Promise<void>) {
    if (!reset.password) return
    await write(reset.password)
    reset.copied = true
    if (copiedTimer) clearTimeout(copiedTimer)
    copiedTimer = setTimeout(() => {
      reset.copied = false
      copiedTimer = null
    }, 2000)
  }

  /** Done or the backdrop: the password is forgotten; it is kept nowhere else. */
  function closeReset() {
    resetSeq++
    if (copiedTimer) clearTimeout(copiedTimer)
    copiedTimer = null
    Object.assign(reset, { open: false, loading: false, password: null, copied: false })
  }

  function openDelete(user: ManagedUser) {
    Object.assign(deletion, { open: true, loading: false, userId: user.id, displayName: user.displayName, confirmation: '' })
  }

  const canDelete = computed(() => deletion.confirmation === DELETE_CONFIRMATION && !deletion.loading)

  function closeDelete() {
    if (deletion.loading) return
    Object.assign(deletion, { open: false, userId: null, displayName: '', confirmation: '' })
  }

  async function confirmDelete() {
    const id = deletion.userId
    if (!canDelete.value || !id) return
    deletion.loading = true
    try {
      await service.deleteUser(id)
    } catch (error) {
      // The dialog stays open for another try.
      deletion.loading = false
      throw error
    }
    if (userPage.value) {
      const users = userPage.value.users.filter((u) => u.id !== id)
      const removed = users.length !== userPage.value.users.length
      userPage.value = { ...userPage.value, users, total: userPage.value.total - (removed ? 1 : 0) }
    }
    recentMembers.value = recentMembers.value.filter((u) => u.id !== id)
    if (selectedUser.value?.id === id) selectedUser.value = null
    deletion.loading = false
    closeDelete()
    void loadStats()
  }

  function dispose() {
    if (searchTimer) clearTimeout(searchTimer)
    if (copiedTimer) clearTimeout(copiedTimer)
    searchTimer = copiedTimer = null
  }

  return {
    tab,
    stats,
    statsLoading,
    statsError,
    userPage,
    usersLoading,
    usersError,
    page,
    searchText,
    appliedSearch,
    roleFilter,
    recentMembers,
    selectedUser,
    busyUserId,
    armedDeactivateId,
    armedRevokeId,
    roleNotice,
    reset,
    deletion,
    hasPrev,
    hasNext,
    canDelete,
    open,
    chooseTab,
    typeSearch,
    chooseRole,
    prevPage,
    nextPage,
    toggleUser,
    closePanel,
    changeRole,
    activate,
    armDeactivate,
    armRevoke,
    disarm,
    confirmDeactivate,
    confirmRevoke,
    resetPassword,
    copyPassword,
    closeReset,
    openDelete,
    closeDelete,
    confirmDelete,
    dispose,
  }
}

export type AdminScreen = ReturnType<typeof useAdminScreen>

/** "Showing 1–25 of 1,234": the footer line under the table, once a page is loaded. */
export function pageSummary(page: number, total: number): string {
  const first = (page - 1) * ADMIN_PAGE_SIZE + 1
  const last = Math.min(page * ADMIN_PAGE_SIZE, total)
  return `Showing ${thousands(first)}–${thousands(last)} of ${thousands(total)}`
}

const numberFormat = new Intl.NumberFormat('en-GB')
export function thousands(value: number): string {
  return numberFormat.format(value)
}
