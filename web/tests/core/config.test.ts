import { describe, expect, it } from 'vitest'
import { resolveAddresses } from '@/core/config'

describe('server addresses', () => {
  it.each<[string, Record<string, string>, { apiBaseUrl?: unknown } | null, string, string]>([
    ['nothing set: the local companion server', {}, null, 'http://127.0.0.1:5080', 'http://127.0.0.1:5080/bible'],
    [
      'a front end built for another server asks it for passages too',
      { VITE_API_BASE_URL: 'https://church.example.org/' },
      null,
      'https://church.example.org',
      'https://church.example.org/bible',
    ],
    [
      'a Bible service set on its own stays where it is',
      { VITE_API_BASE_URL: 'https://church.example.org', VITE_BIBLE_API_BASE: 'https://verses.example.net/' },
      null,
      'https://church.example.org',
      'https://verses.example.net',
    ],
    [
      'blank settings count as unset',
      { VITE_API_BASE_URL: '  ', VITE_BIBLE_API_BASE: '' },
      null,
      'http://127.0.0.1:5080',
      'http://127.0.0.1:5080/bible',
    ],
    [
      'the test build names the server at run time',
      { VITE_API_BASE_URL: 'https://church.example.org' },
      { apiBaseUrl: 'http://127.0.0.1:41234' },
      'http://127.0.0.1:41234',
      'http://127.0.0.1:41234/bible',
    ],
    [
      'an unusable test value is ignored',
      { VITE_API_BASE_URL: 'https://church.example.org' },
      { apiBaseUrl: 42 },
      'https://church.example.org',
      'https://church.example.org/bible',
    ],
  ])('%s', (_case, settings, testConfig, api, bible) => {
    const addresses = resolveAddresses(settings, testConfig)
    expect(addresses.apiBaseUrl).toBe(api)
    expect(addresses.bibleApiBase).toBe(bible)
  })

  it('the installer address follows the server unless set', () => {
    const derived = resolveAddresses({ VITE_API_BASE_URL: 'https://church.example.org' })
    expect(derived.installerBaseUrl).toBe('https://church.example.org/downloads')
    const own = resolveAddresses({ VITE_INSTALLER_BASE_URL: 'https://dl.example.net/' })
    expect(own.installerBaseUrl).toBe('https://dl.example.net')
  })
})

describe('song-pack addresses', () => {
  it('follow the server unless set; the repository name loses stray slashes', () => {
    const derived = resolveAddresses({ VITE_API_BASE_URL: 'https://church.example.org' })
    expect(derived.songPackApiBase).toBe('https://church.example.org/song-packs/api')
    expect(derived.songPackRawBase).toBe('https://church.example.org/song-packs/raw')
    expect(derived.songPackRepo).toBe('orlavex/song-packs')
    const own = resolveAddresses({
      VITE_SONG_PACK_REPO: '/choir/packs/',
      VITE_SONG_PACK_API_BASE: 'https://code.example.net/',
      VITE_SONG_PACK_RAW_BASE: 'https://raw.example.net',
    })
    expect([own.songPackRepo, own.songPackApiBase, own.songPackRawBase]).toEqual([
      'choir/packs',
      'https://code.example.net',
      'https://raw.example.net',
    ])
  })
})
