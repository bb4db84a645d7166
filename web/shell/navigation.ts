// What the sidebar and the command palette offer.
import type { Component } from 'vue'
import type { RouteLocationNormalizedLoaded } from 'vue-router'
import {
  BookOpen,
  CalendarDays,
  Inbox,
  LayoutDashboard,
  ListChecks,
  NotebookPen,
  Presentation,
  Settings,
  ShieldCheck,
  Users,
} from 'lucide-vue-next'

export interface NavItem {
  label: string
  icon: Component
  /** Route name to navigate to ... */
  routeName?: string
  /** ... or an outside address, opened in a new browser window. */
  href?: string
  /** Shows the number of active reading plans. */
  badge?: 'activePlans'
}

export interface NavGroup {
  heading: string
  items: NavItem[]
  adminOnly?: boolean
}

export const NAV_GROUPS: NavGroup[] = [
  {
    heading: 'Study',
    items: [
      { label: 'Dashboard', routeName: 'dashboard', icon: LayoutDashboard },
      { label: 'Calendar', routeName: 'calendar', icon: CalendarDays },
    ],
  },
  {
    heading: 'Scripture',
    items: [
      { label: 'Bible', routeName: 'bible', icon: BookOpen },
      { label: 'Plans', routeName: 'plans', icon: ListChecks, badge: 'activePlans' },
    ],
  },
  {
    heading: 'Sunday',
    items: [
      { label: 'Notations', routeName: 'notes', icon: NotebookPen },
      { label: 'Presenter', routeName: 'presenter', icon: Presentation },
      { label: 'Community', routeName: 'community', icon: Users },
    ],
  },
  { heading: 'Admin', adminOnly: true, items: [{ label: 'Admin Panel', routeName: 'admin', icon: ShieldCheck }] },
]

/** The groups a user sees: the "Admin" group only for administrators. */
export function visibleGroups(isAdmin: boolean): NavGroup[] {
  return NAV_GROUPS.filter((group) => !group.adminOnly || isAdmin)
}

/** An item is the current page when the route, or any record it matched, carries its name. */
export function isCurrentItem(item: NavItem, route: Pick<RouteLocationNormalizedLoaded, 'name' | 'matched'>): boolean {
  if (!item.routeName) return false
  return route.name === item.routeName || route.matched.some((record) => record.name === item.routeName)
}

export interface PaletteEntry {
  id: string
  label: string
  icon: Component
  routeName?: string
  action?: () => void
  hint?: string
}

export const PALETTE_ENTRIES: PaletteEntry[] = [
  { id: 'go-dashboard', label: 'Go to Dashboard', routeName: 'dashboard', icon: LayoutDashboard },
  { id: 'go-bible', label: 'Open Bible', routeName: 'bible', icon: BookOpen },
  { id: 'go-plans', label: 'Reading Plans', routeName: 'plans', icon: ListChecks },
  { id: 'go-notes', label: 'Notations', routeName: 'notes', icon: NotebookPen },
  { id: 'go-presenter', label: 'Presenter', routeName: 'presenter', icon: Presentation },
  { id: 'go-community', label: 'Community', routeName: 'community', icon: Users },
  { id: 'go-inbox', label: 'Inbox', routeName: 'inbox', icon: Inbox },
  { id: 'go-settings', label: 'Settings', routeName: 'settings', icon: Settings },
]

/** Entries whose label contains the trimmed query, ignoring case, in their own order. */
export function matchEntries<T extends { label: string }>(entries: readonly T[], query: string): T[] {
  const needle = query.trim().toLowerCase()
  if (!needle) return entries.slice()
  return entries.filter((entry) => entry.label.toLowerCase().includes(needle))
}
