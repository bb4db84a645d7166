// The settings screen mounted with the real stores over a fake server.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { createApp } from 'vue'
import type { Router } from 'vue-router'
import { apiClient } from '@/core/http/apiClient'
import { OFFLINE_USER_KEY } from '@/core/session/offlineUser'
import { useAuthStore } from '@/core/stores/authStore'
import { useBiblePreferencesStore } from '@/bible/biblePreferencesStore'
import { useLanguageSongsStore } from '@/presentation/songs/languageSongsStore'
import { useOToast } from '@/shell/useOToast'
import SettingsView from '@/views/settings/SettingsView.vue'
import { fakeTransport, type Handler } from '../../support/fakeTransport'
import { useMemoryStorage, type MemoryStorage } from '../../support/memoryStorage'
import { shellRouter } from '../../support/shellRouter'
import { BOB } from '../../support/users'

let wrapper: VueWrapper | null = null
let router: Router
let pinia: Pinia
let storage: MemoryStorage

beforeEach(async () => {
  storage = useMemoryStorage()
  pinia = createPinia()
  setActivePinia(pinia)
  router = shellRouter()
  await router.push('/settings')
  // The store is made inside the app, as on the real screen, so that it can navigate.
  const app = createApp({})
  app.use(pinia)
  app.use(router)
  app.runWithContext(() => {
    useAuthStore().user = { ...BOB }
  })
  for (const toast of useOToast().toasts.value) useOToast().dismiss(toast.id)
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
})

function serve(handler: Handler) {
  const transport = fakeTransport(handler)
  apiClient.defaults.adapter = transport.adapter
  return transport
}

async function open(handler: Handler = () => ({ status: 404 })) {
  const transport = serve(handler)
  wrapper = mount(SettingsView, { global: { plugins: [pinia, router] }, attachTo: document.body })
  await flushPromises()
  return transport
}

const section = async (label: string) => {
  await wrapper!.findAll('.o-settings-list__item').find((item) => item.text() === label)!.trigger('click')
}
const button = (label: string) => wrapper!.findAll('button').find((b) => b.text() === label)!
const buttons = (label: string) => wrapper!.findAll('button').filter((b) => b.text() === label)
const input = (label: string) => wrapper!.find<HTMLInputElement>(`input[aria-label="${label}"]`)
const toast = () => useOToast().toasts.value[0]
const heading = () => wrapper!.find('.settings-view__title').text()

describe('SettingsView', () => {
  it('opens on Profile and forgets the section, switches and bio when left', async () => {
    await open()
    expect(heading()).toBe('Profile')
    await wrapper!.find('textarea').setValue('Psalm 23 carried me')
    await section('Notifications')
    expect(heading()).toBe('Notifications')
    const mentions = wrapper!.find('[role="switch"]')
    await mentions.trigger('click')
    expect(mentions.attributes('aria-checked')).toBe('false')

    wrapper!.unmount()
    await open()
    expect(heading()).toBe('Profile')
    expect(wrapper!.find('textarea').element.value).toBe('')
    await section('Notifications')
    expect(wrapper!.findAll('[role="switch"]').map((s) => s.attributes('aria-checked'))).toEqual(['true', 'true', 'false'])
  })

  describe('profile', () => {
    it('sends the trimmed name and merges the answer into the user and the offline cache', async () => {
      const transport = await open((request) =>
        request.path === '/api/users/me' ? { status: 200, data: { ...BOB, displayName: 'Bob L.' } } : { status: 404 },
      )
      await wrapper!.find('input[autocomplete="name"]').setValue('  Bob L.  ')
      await button('Save changes').trigger('click')
      await flushPromises()
      expect(transport.to('/api/users/me').map((r) => [r.method, r.body])).toEqual([['PUT', { displayName: 'Bob L.' }]])
      expect(useAuthStore().user!.displayName).toBe('Bob L.')
      expect(JSON.parse(storage.getItem(OFFLINE_USER_KEY)!).user).toMatchObject({ id: BOB.id, displayName: 'Bob L.', role: 'Pastor' })
      expect(toast()).toMatchObject({ type: 'success', title: 'Profile saved', description: 'Your display name has been updated.' })
    })

    it('sends nothing for a blank name, and keeps the fields when saving fails', async () => {
      const transport = await open(() => ({ status: 500 }))
      const name = wrapper!.find<HTMLInputElement>('input[autocomplete="name"]')
      await name.setValue('   ')
      await button('Save changes').trigger('click')
      await flushPromises()
      expect(transport.requests).toEqual([])
      expect(toast()).toBeUndefined()

      await name.setValue('Robert')
      await button('Save changes').trigger('click')
      await flushPromises()
      expect(toast()).toMatchObject({ type: 'error', title: 'Could not save profile', description: 'Please try again.' })
      expect(name.element.value).toBe('Robert')
      expect(useAuthStore().user!.displayName).toBe(BOB.displayName)
      expect(storage.getItem(OFFLINE_USER_KEY)).toBeNull()
    })
  })

  describe('security', () => {
    async function submit(current: string, next: string, confirmation: string) {
      await input('Current password').setValue(current)
      await input('New password').setValue(next)
      await input('Confirm new password').setValue(confirmation)
      await button('Update password').trigger('click')
      await flushPromises()
    }

    it('names the first broken rule without calling the server, then the server\'s own reason', async () => {
      const transport = await open(() => ({ status: 400, data: { title: 'Bad request', description: 'The current password is incorrect.' } }))
      await section('Security')
      await submit('old', 'psalm231', 'psalm231')
      expect(wrapper!.find('[role="alert"]').text()).toBe('Password must contain uppercase, lowercase, and a digit.')
      expect(transport.requests).toEqual([])

      await submit('wrong', 'Shepherd23', 'Shepherd23')
      expect(wrapper!.find('[role="alert"]').text()).toBe('The current password is incorrect.')
      expect(input('New password').element.value).toBe('Shepherd23')
      expect(router.currentRoute.value.name).toBe('settings')
    })

    it('falls back to its own sentence when the server gives none', async () => {
      await open(() => 'network-error')
      await section('Security')
      await submit('old', 'Shepherd23', 'Shepherd23')
      expect(wrapper!.find('[role="alert"]').text()).toBe('Could not update password. Please try again.')
    })

    it('after a change, signs out and lands on the sign-in screen', async () => {
      const transport = await open((request) => (request.path === '/api/auth/change-password' ? { status: 204 } : { status: 404 }))
      await section('Security')
      await submit('Old-pass1', 'Shepherd23', 'Shepherd23')
      expect(transport.to('/api/auth/change-password')[0].body).toEqual({ currentPassword: 'Old-pass1', newPassword: 'Shepherd23' })
      expect(toast()).toMatchObject({ title: 'Password updated', description: 'Please sign in again with your new password.' })
      expect(useAuthStore().user).toBeNull()
      expect(router.currentRoute.value.name).toBe('login')
    })

    it('says the other devices are still signed in when signing out everywhere fails, and offers to try again', async () => {
      const answers = [
        'network-error' as const,
        { status: 503, data: { title: 'Unavailable', description: 'The server is restarting. Try again in a minute.' } },
        { status: 204 },
      ]
      const transport = await open((request) => (request.path === '/api/auth/logout' ? answers.shift()! : { status: 404 }))
      await section('Security')
      const failure = () => wrapper!.find('.security-section__failure')

      await button('Sign out').trigger('click')
      await flushPromises()
      expect(failure().attributes('role')).toBe('alert')
      expect(failure().text()).toBe("Your other devices are still signed in. Can't reach the Orlavex server. Check your connection and try again.")
      expect(useAuthStore().user).not.toBeNull()
      expect(router.currentRoute.value.name).toBe('settings')

      await button('Try again').trigger('click')
      await flushPromises()
      expect(failure().text()).toBe('Your other devices are still signed in. The server is restarting. Try again in a minute.')

      await button('Try again').trigger('click')
      await flushPromises()
      expect(transport.to('/api/auth/logout').map((r) => r.body)).toEqual([{ everywhere: true }, { everywhere: true }, { everywhere: true }])
      expect(useAuthStore().user).toBeNull()
      expect(router.currentRoute.value.name).toBe('login')
    })
  })

  describe('Bible & translations', () => {
    it('offers no Remove with one translation, and never the default as the parallel one', async () => {
      storage.setItem('orlavex:bible-preferences', JSON.stringify({ installedTranslationIds: ['web'], defaultTranslationId: 'web' }))
      await open()
      await section('Bible & translations')
      expect(buttons('Remove')).toEqual([])
      const parallel = () => wrapper!.findAll('select')[1].findAll('option').map((o) => o.text())
      expect(parallel()).toEqual(['None'])

      await wrapper!.find('[data-translation="asv"] button').trigger('click')
      expect(toast()).toMatchObject({ title: 'Translation added' })
      expect(parallel()).toEqual(['None', 'American Standard Version (1901) (English)'])
      expect(buttons('Remove').map((b) => b.attributes('disabled') !== undefined)).toEqual([true, false])
    })

    it('removes a translation that is not the default, clearing it as the parallel one', async () => {
      await open()
      await section('Bible & translations')
      const prefs = useBiblePreferencesStore()
      prefs.setParallelTranslation('web')
      await wrapper!.find('[data-translation="web"] button').trigger('click')
      expect(prefs.installedTranslationIds).toEqual(['kjv'])
      expect(prefs.parallelTranslationId).toBeNull()
      expect(toast()).toMatchObject({ type: 'success', title: 'Translation removed', description: 'It can be added again from the catalog below.' })
      expect(buttons('Remove')).toEqual([])
    })
  })

  describe('song packs', () => {
    it('lists 60 songs without a search and at most 100 with one, keeping the search across sections', async () => {
      const songs = Array.from({ length: 250 }, (_, i) => ({
        id: `lang-tamil-${i + 1}`,
        title: `Karthar ${i + 1}`,
        nativeTitle: i === 249 ? 'கர்த்தர் என் மேய்ப்பர்' : '',
        filePath: `txt/${i + 1} Karthar ${i + 1} VV Tamil 2020 ${i + 1}.txt`,
      }))
      storage.setItem('orlavex:lang-packs:enabled', '["Tamil"]')
      storage.setItem('orlavex:lang-packs:tamil:meta', JSON.stringify(songs))
      await open()
      await section('Songs & media')
      const card = () => wrapper!.find('[data-pack="Tamil"]')
      const rows = () => card().findAll('.pack-card__song')
      expect(rows()).toHaveLength(60)
      expect(card().text()).toContain('~250 songs · Tamil Nadu · Sri Lanka · VerseView 2021')
      expect(card().find('.pack-card__footer').text()).toContain('250 songs in library')

      await card().find('input').setValue('  KARTHAR ')
      expect(rows()).toHaveLength(100)
      expect(card().find('.pack-card__footer').text()).toContain('250 songs in library · showing 100 results')
      await card().find('input').setValue('மேய்ப்பர்')
      expect(rows().map((row) => row.text())).toEqual(['Karthar 250கர்த்தர் என் மேய்ப்பர்'])

      await section('Profile')
      await section('Songs & media')
      expect(card().find<HTMLInputElement>('input').element.value).toBe('மேய்ப்பர்')
      await card().find('input').setValue('Nallavan')
      expect(card().text()).toContain('No songs match your search.')
      expect(wrapper!.find('[data-pack="Malayalam"]').text()).toContain('Adds ~4,472 songs to your library')
    })

    it('reports a failed download with the pack\'s message and a removal as information', async () => {
      storage.setItem('orlavex:lang-packs:enabled', '["Hindi"]')
      await open()
      const packs = useLanguageSongsStore()
      packs.useSource({
        apiBase: 'https://code.test',
        rawBase: 'https://raw.test',
        repo: 'choir/packs',
        fetch: (async () => new Response('{}', { status: 403 })) as typeof fetch,
      })
      await section('Songs & media')
      await wrapper!.find('[data-pack="Malayalam"]').find('button').trigger('click')
      await flushPromises()
      expect(wrapper!.find('[data-pack="Malayalam"]').text()).toContain('FailedDownload failedGitHub API error: 403Try again')
      expect(toast()).toMatchObject({ type: 'error', title: 'Download failed', description: 'GitHub API error: 403' })

      useOToast().dismiss(toast().id)
      await button('Remove pack').trigger('click')
      expect(toast()).toMatchObject({ type: 'info', title: 'Hindi pack removed', description: 'Songs have been cleared from your library.' })
      expect(storage.getItem('orlavex:lang-packs:enabled')).toBe('[]')
    })
  })
})
