import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import DownloadView from '@/views/DownloadView.vue'
import LoginView from '@/views/LoginView.vue'
import NotFoundView from '@/views/NotFoundView.vue'
import RegisterView from '@/views/RegisterView.vue'
import { installerLinks } from '@/views/desktopRelease'
import { reportComponentError } from '@/core/bootstrap'
import { tokenExpiringIn, type Handler } from '../support/fakeTransport'
import { useMemoryStorage } from '../support/memoryStorage'
import { resetTokens, sessionApp } from '../support/sessionApp'
import { ALICE } from '../support/users'
import { useOToast } from '@/shell/useOToast'

let current: ReturnType<typeof sessionApp> | null = null

beforeEach(() => {
  useMemoryStorage()
  resetTokens()
})

afterEach(() => {
  current?.unmount()
  current = null
  document.body.innerHTML = ''
})

async function open(path: string, handler: Handler = () => ({ status: 500 })) {
  current = sessionApp({
    handler,
    start: path,
    screens: { login: LoginView, register: RegisterView, download: DownloadView, 'not-found': NotFoundView },
  })
  current.app.config.errorHandler = reportComponentError
  current.mount()
  await current.router.isReady()
  await nextTick()
  return current
}

function type(selector: string, value: string) {
  const input = document.querySelector<HTMLInputElement>(selector)!
  input.value = value
  input.dispatchEvent(new Event('input'))
}

function submit() {
  document.querySelector('form')!.dispatchEvent(new Event('submit', { cancelable: true }))
}

describe('download page', () => {
  it('links the four installers of release 0.1.5', async () => {
    await open('/download/desktop')
    const hrefs = [...document.querySelectorAll<HTMLAnchorElement>('a.download-link')].map((a) => a.getAttribute('href')!)
    expect(hrefs.map((href) => href.split('/').pop())).toEqual([
      'Orlavex_0.1.5_aarch64.dmg',
      'Orlavex_0.1.5_x64.dmg',
      'Orlavex_0.1.5_x64-setup.exe',
      'Orlavex_0.1.5_x64_en-US.msi',
    ])
    expect(document.body.textContent).toContain('Beta — version 0.1.5')
    for (const link of document.querySelectorAll<HTMLAnchorElement>('a[target="_blank"]')) {
      expect(link.rel).toBe('noopener noreferrer')
    }
  })

  it('joins the base address and the file name with one slash', () => {
    expect(installerLinks('0.1.5', 'https://downloads.example/desktop/').windowsPackage).toBe(
      'https://downloads.example/desktop/Orlavex_0.1.5_x64_en-US.msi',
    )
  })
})

describe('sign-in page', () => {
  it('signs in with the fields as typed and goes where the redirect says', async () => {
    const app = await open('/plans', (request) =>
      request.path === '/api/auth/login'
        ? { status: 200, data: { accessToken: tokenExpiringIn(900), refreshToken: 'rt', user: ALICE } }
        : { status: 404 },
    )
    expect(app.router.currentRoute.value.fullPath).toBe('/login?redirect=/plans')
    expect(document.querySelector('h1')?.textContent).toBe('Welcome back to Orlavex')
    expect(document.activeElement?.id).toBe('login-email')
    type('#login-email', 'alice@example.org')
    type('#login-password', 'Passw0rd!')
    submit()
    await vi.waitFor(() => expect(app.router.currentRoute.value.fullPath).toBe('/plans'))
    expect(app.transport.to('/api/auth/login')[0].body).toEqual({ email: 'alice@example.org', password: 'Passw0rd!' })
  })

  it('shows the server\'s refusal under the form, keeps the fields and only logs the failure', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    const app = await open('/login', () => ({ status: 401, data: { description: 'The e-mail address or password is incorrect.' } }))
    type('#login-email', 'alice@example.org')
    type('#login-password', 'nope')
    submit()
    await vi.waitFor(() => expect(document.querySelector('[role="alert"]')?.textContent).toBe('The e-mail address or password is incorrect.'))
    expect(document.querySelector<HTMLInputElement>('#login-email')!.value).toBe('alice@example.org')
    expect(app.router.currentRoute.value.name).toBe('login')
    expect(logged).toHaveBeenCalledWith('[Orlavex Error]', expect.objectContaining({ status: 401 }), expect.any(String))
  })

  it('shows a notice raised just before the app landed here', async () => {
    // A password change raises its notice, signs out and lands here.
    useOToast().success('Password updated', 'Please sign in again with your new password.')
    await open('/login')
    expect(document.querySelector('.o-toast-host')?.textContent).toContain('Password updated')
  })
})

describe('registration page', () => {
  it('registers with the three fields and opens the dashboard', async () => {
    const app = await open('/register', (request) =>
      request.path === '/api/auth/register'
        ? { status: 200, data: { accessToken: tokenExpiringIn(900), refreshToken: 'rt', user: ALICE } }
        : { status: 404 },
    )
    expect(document.querySelector('h1')?.textContent).toBe('Create your account')
    expect(document.activeElement?.id).toBe('register-name')
    type('#register-name', 'Alice Moreau')
    type('#register-email', 'alice@example.org')
    type('#register-password', 'Passw0rd!')
    submit()
    await vi.waitFor(() => expect(app.router.currentRoute.value.name).toBe('dashboard'))
    expect(app.transport.to('/api/auth/register')[0].body).toEqual({
      email: 'alice@example.org',
      password: 'Passw0rd!',
      displayName: 'Alice Moreau',
    })
  })
})

describe('not-found page', () => {
  it('leads back through the dashboard to sign-in when nobody is signed in', async () => {
    const app = await open('/plnas')
    expect(document.body.textContent).toContain('Page not found')
    document.querySelector<HTMLButtonElement>('.not-found-view button')!.click()
    await vi.waitFor(() => expect(app.router.currentRoute.value.name).toBe('login'))
  })
})
