import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import DownloadView from '@/views/DownloadView.vue'
import LoginView from '@/views/LoginView.vue'
import NotFoundView from '@/views/NotFoundView.vue'
import RegisterView from '@/views/RegisterView.vue'
import { manifestUrl, releaseFromManifest } from '@/views/desktopRelease'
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
  const manifest = {
    version: '0.1.12',
    notes: 'Offline KJV and WEB.',
    pub_date: '2026-12-01T10:00:00Z',
    platforms: { 'linux-x86_64': { url: 'orlavex-0.1.12-linux-x86_64.tar.gz', signature: 'dW50cnVzdGVk', size: 10 } },
    installers: { 'linux-x86_64': { url: 'orlavex_0.1.12_amd64.deb', format: 'deb', size: 12 } },
  }
  const answer = (status: number, body?: unknown) =>
    vi.fn(async (..._request: unknown[]) => new Response(body === undefined ? '' : JSON.stringify(body), { status }))

  afterEach(() => {
    vi.unstubAllGlobals()
  })

  async function openWith(fetchMock: ReturnType<typeof vi.fn>) {
    vi.stubGlobal('fetch', fetchMock)
    await open('/download/desktop')
    await vi.waitFor(() => expect(document.querySelector('.download-view__platform')?.textContent).not.toContain('Looking'))
  }

  it('offers the package and signature the published manifest names', async () => {
    const fetchMock = answer(200, manifest)
    await openWith(fetchMock)
    expect(String(fetchMock.mock.calls[0][0])).toMatch(/\/downloads\/latest\.json$/)
    const hrefs = [...document.querySelectorAll<HTMLAnchorElement>('a.download-link')].map((a) => a.href)
    expect(hrefs.map((href) => href.split('/').slice(-2).join('/'))).toEqual([
      'downloads/orlavex_0.1.12_amd64.deb',
      'downloads/orlavex_0.1.12_amd64.deb.minisig',
    ])
    expect(document.body.textContent).toContain('Beta — version 0.1.12')
    expect(document.body.textContent).toContain('Offline KJV and WEB.')
    // A copy under /usr is the package manager's: it never updates itself.
    const packageHint = document.querySelector('[data-testid="package-hint"]')?.textContent ?? ''
    expect(packageHint).toContain('sudo apt install ./orlavex_0.1.12_amd64.deb')
    expect(packageHint).toContain('does not update itself')
    expect(document.body.textContent).not.toMatch(/update themselves/)
    expect(document.querySelector('[data-testid="signature-hint"]')?.textContent).toContain(
      'minisign -V -p release.pub -m orlavex_0.1.12_amd64.deb',
    )
  })

  it.each([
    ['no manifest yet', answer(404)],
    ['a manifest without a Linux package', answer(200, { ...manifest, installers: { 'darwin-aarch64': { url: 'x' } } })],
    ['a manifest with only the update package', answer(200, { ...manifest, installers: undefined })],
    ['a manifest that is not JSON', vi.fn(async () => new Response('<html>', { status: 200 }))],
  ])('says plainly that nothing is published for %s', async (_name, fetchMock) => {
    await openWith(fetchMock)
    expect(document.querySelectorAll('a.download-link')).toHaveLength(0)
    expect(document.body.textContent).toContain('No desktop release is published yet.')
    expect(document.body.textContent).not.toContain('Beta — version')
  })

  it('tells a server that cannot be reached apart from a missing release', async () => {
    await openWith(vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))))
    expect(document.querySelector('[role="alert"]')?.textContent).toContain('could not be reached')
    expect(document.querySelectorAll('a.download-link')).toHaveLength(0)
  })

  it('reads a manifest tolerantly and resolves the package against it', () => {
    const base = 'https://releases.example/desktop/latest.json'
    expect(releaseFromManifest(manifest, base)?.packageUrl).toBe('https://releases.example/desktop/orlavex_0.1.12_amd64.deb')
    const absolute = { ...manifest, version: 'v0.2.0', installers: { 'linux-x86_64': { url: 'https://cdn.example/o.deb' } } }
    expect(releaseFromManifest(absolute, base)).toMatchObject({ version: '0.2.0', packageUrl: 'https://cdn.example/o.deb' })
    for (const bad of [null, 'text', { installers: manifest.installers }, { version: '1', installers: { 'linux-x86_64': { url: 'javascript:alert(1)' } } }]) {
      expect(releaseFromManifest(bad, base)).toBeNull()
    }
    expect(manifestUrl('https://releases.example/desktop/')).toBe(base)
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

describe('registration by invitation or closed', () => {
  const registered = { status: 200, data: { accessToken: tokenExpiringIn(900), refreshToken: 'rt', user: ALICE } }
  const withMode = (mode: string, onRegister: Handler) => (request: Parameters<Handler>[0]) =>
    request.path === '/api/auth/registration' ? { status: 200, data: { mode } } : onRegister(request)

  it('asks for the invitation code, sends it, and shows the server\'s sentence on a wrong one', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const wrong = 'This invitation code is not valid. Check it with your church\'s administrator and try again.'
    const app = await open(
      '/register',
      withMode('Invitation', (request) =>
        (request.body as { invitationCode?: string }).invitationCode === 'ABCD-EFGH-JKLM'
          ? registered
          : { status: 403, data: { title: 'Forbidden', description: wrong } },
      ),
    )
    await vi.waitFor(() => expect(document.querySelector('#register-invitation')).not.toBeNull())
    type('#register-name', 'Alice Moreau')
    type('#register-email', 'alice@example.org')
    type('#register-password', 'Passw0rd!')
    type('#register-invitation', 'nope')
    submit()
    await vi.waitFor(() => expect(document.querySelector('[role="alert"]')?.textContent).toBe(wrong))
    expect(document.querySelector<HTMLInputElement>('#register-invitation')!.value).toBe('nope')
    type('#register-invitation', 'ABCD-EFGH-JKLM')
    submit()
    await vi.waitFor(() => expect(app.router.currentRoute.value.name).toBe('dashboard'))
    expect(app.transport.to('/api/auth/register').map((r) => (r.body as { invitationCode: string }).invitationCode)).toEqual([
      'nope',
      'ABCD-EFGH-JKLM',
    ])
  })

  it('says a closed server takes no accounts, and open registration sends no code', async () => {
    await open('/register', withMode('Closed', () => registered))
    await vi.waitFor(() => expect(document.querySelector('[data-testid="registration-closed"]')).not.toBeNull())
    expect(document.querySelector<HTMLButtonElement>('button[type="submit"]')!.disabled).toBe(true)
    expect(document.querySelector('#register-invitation')).toBeNull()
    current!.unmount()

    const app = await open('/register', withMode('Open', () => registered))
    await vi.waitFor(() => expect(app.transport.to('/api/auth/registration')).toHaveLength(1))
    expect(document.querySelector('#register-invitation')).toBeNull()
    type('#register-name', 'Alice Moreau')
    type('#register-email', 'alice@example.org')
    type('#register-password', 'Passw0rd!')
    submit()
    await vi.waitFor(() => expect(app.router.currentRoute.value.name).toBe('dashboard'))
    expect(app.transport.to('/api/auth/register')[0].body).not.toHaveProperty('invitationCode')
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
