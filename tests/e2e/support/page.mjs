// Helpers shared by the native end-to-end tests: script text that runs inside
// the app's page.

/** Prefix for page scripts: polling, reading headings and filling forms. */
export const PAGE_HELPERS = `
  const waitFor = async (check, what) => {
    for (let i = 0; i < 150; i++) {
      const value = check()
      if (value) return value
      await new Promise((r) => setTimeout(r, 100))
    }
    throw new Error('timed out waiting for ' + what + ' at ' + location.hash)
  }
  const heading = () => document.querySelector('h1')?.textContent?.trim()
  const fill = (selector, value) => {
    const input = document.querySelector(selector)
    input.value = value
    input.dispatchEvent(new Event('input', { bubbles: true }))
  }
  const submit = () => document.querySelector('form button[type="submit"]').click()
  const bridge = window.__ORLAVEX_INTERNALS__
`
