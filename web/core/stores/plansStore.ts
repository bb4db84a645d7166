// Store "plans": the reading plans the signed-in user made or joined. The
// list, the open plan and the writes each keep their own error, so a refusal
// met on one screen never stands in for another screen's content.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { serverDescriptionOrTitle } from '../http/apiErrors'
import { isListFresh, PLANS_FRESH_MS } from './listFreshness'
import { plansService } from '../http/services'
import type { PlanDay, PlanFields, ReadingPlan } from '../http/serverRecords'
import { createSignInEpoch } from './signInEpoch'

/** A returned plan replaces its older copy in place, or goes first when new. */
export function mergePlan(plans: ReadingPlan[], plan: ReadingPlan): ReadingPlan[] {
  const index = plans.findIndex((p) => p.id === plan.id)
  if (index < 0) return [plan, ...plans]
  const next = plans.slice()
  next[index] = plan
  return next
}

export const usePlansStore = defineStore('plans', () => {
  const plans = ref<ReadingPlan[]>([])
  const activePlan = ref<ReadingPlan | null>(null)
  const isLoading = ref(false)
  const isSaving = ref(false)
  /** Why the list could not be loaded; only a list load sets or clears it. */
  const listError = ref<string | null>(null)
  /** Why the open plan could not be (re)loaded; only `fetchPlan` sets or clears it. */
  const planError = ref<string | null>(null)
  /** Why the last create, add-day, publish or archive was refused. */
  const saveError = ref<string | null>(null)
  let loadedAt = 0
  const epoch = createSignInEpoch()

  const activePlans = computed(() => plans.value.filter((p) => p.status === 'Active'))
  const draftPlans = computed(() => plans.value.filter((p) => p.status === 'Draft'))

  async function fetchMyPlans(force = false): Promise<void> {
    // A list whose last load failed is not fresh, however recently it loaded before.
    if (!listError.value && isListFresh({ force, length: plans.value.length, loadedAt, windowMs: PLANS_FRESH_MS })) return
    const current = epoch.start()
    isLoading.value = true
    listError.value = null
    try {
      const loaded = await plansService.getMyPlans()
      if (!current()) return
      plans.value = loaded
      loadedAt = Date.now()
    } catch {
      if (current()) listError.value = 'Failed to load reading plans.'
    } finally {
      if (current()) isLoading.value = false
    }
  }

  async function fetchPlan(id: string): Promise<void> {
    const current = epoch.start()
    isLoading.value = true
    planError.value = null
    // The last loaded copy is shown while the fresh one comes.
    const cached = plans.value.find((p) => p.id === id) ?? null
    activePlan.value = cached
    try {
      const plan = await plansService.getPlan(id)
      if (!current()) return
      activePlan.value = plan
      plans.value = mergePlan(plans.value, plan)
    } catch {
      if (!current()) return
      planError.value = cached ? 'Could not refresh this plan. Showing the last loaded version.' : 'Failed to load plan.'
    } finally {
      if (current()) isLoading.value = false
    }
  }

  /** A write that answers with the whole plan: it becomes the active plan and joins the list. */
  async function savePlan(write: () => Promise<ReadingPlan>, fallback: string, fresh = false): Promise<ReadingPlan> {
    const current = epoch.start()
    isSaving.value = true
    saveError.value = null
    try {
      const plan = await write()
      if (current()) {
        plans.value = mergePlan(plans.value, plan)
        activePlan.value = plan
        if (fresh) loadedAt = Date.now()
      }
      return plan
    } catch (failure) {
      if (current()) saveError.value = serverDescriptionOrTitle(failure) ?? fallback
      throw failure
    } finally {
      if (current()) isSaving.value = false
    }
  }

  function create(fields: PlanFields): Promise<ReadingPlan> {
    return savePlan(() => plansService.create(fields), 'Failed to create reading plan.', true)
  }

  function addDay(id: string, day: PlanDay): Promise<ReadingPlan> {
    return savePlan(() => plansService.addDay(id, day), 'Failed to add day.')
  }

  function publish(id: string): Promise<ReadingPlan> {
    return savePlan(() => plansService.publish(id), 'Failed to publish plan.')
  }

  function archive(id: string): Promise<ReadingPlan> {
    return savePlan(() => plansService.archive(id), 'Failed to archive plan.')
  }

  async function join(id: string): Promise<void> {
    const current = epoch.start()
    await plansService.join(id)
    if (!current()) return
    loadedAt = 0
    await fetchMyPlans(true)
  }

  async function recordProgress(id: string, dayNumber: number): Promise<void> {
    const current = epoch.start()
    await plansService.recordProgress(id, dayNumber)
    if (current() && activePlan.value?.id === id) await fetchPlan(id)
  }

  async function remove(id: string): Promise<void> {
    const current = epoch.start()
    await plansService.delete(id)
    if (!current()) return
    plans.value = plans.value.filter((p) => p.id !== id)
    if (activePlan.value?.id === id) activePlan.value = null
    loadedAt = 0
  }

  function invalidateCache(): void {
    loadedAt = 0
  }

  function reset(): void {
    epoch.advance()
    plans.value = []
    activePlan.value = null
    listError.value = null
    planError.value = null
    saveError.value = null
    isLoading.value = false
    isSaving.value = false
    loadedAt = 0
  }

  return {
    plans,
    activePlan,
    isLoading,
    isSaving,
    listError,
    planError,
    saveError,
    activePlans,
    draftPlans,
    fetchMyPlans,
    fetchPlan,
    create,
    join,
    recordProgress,
    addDay,
    publish,
    archive,
    remove,
    invalidateCache,
    reset,
  }
})
