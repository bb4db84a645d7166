// axe-core in a page: the WCAG 2.1 A and AA rules and the landmark and
// heading rules, run on the whole document
// once the screen has settled, with violations written out so that a failing
// run says which element and which colours or names are at fault.
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'

const require = createRequire(import.meta.url)
/** axe-core itself, as script text for a page (the native host's probe sends it too). */
export const AXE_SOURCE = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8')

export const AXE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']
/**
 * Rules outside those tags that a screen-reader user feels: one main landmark,
 * all content inside landmarks, distinct landmark names, headings in order.
 */
export const AXE_EXTRA_RULES = [
  'landmark-one-main',
  'landmark-no-duplicate-main',
  'landmark-main-is-top-level',
  'landmark-complementary-is-top-level',
  'landmark-unique',
  'region',
  'page-has-heading-one',
  'heading-order',
]
const AXE_OPTIONS = {
  runOnly: { type: 'tag', values: AXE_TAGS },
  rules: Object.fromEntries(AXE_EXTRA_RULES.map((id) => [id, { enabled: true }])),
  resultTypes: ['violations'],
}

/**
 * Waits until the page is still: no request in flight for a moment, no
 * spinner, every animation and transition finished (colours are measured
 * mid-fade otherwise).
 */
export async function settle(page) {
  await page.waitForLoadState('networkidle').catch(() => {})
  // Vue's transition classes stay on an element from before its fade starts until it ends.
  await page.waitForFunction(() => !document.querySelector('.o-spinner, [aria-busy="true"], [class*="-enter-"], [class*="-leave-"]'), null, { timeout: 10_000 }).catch(() => {})
  await page.evaluate(async () => {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
    // Endless animations (spinners, live backgrounds) are left running.
    const finite = document.getAnimations().filter((animation) => animation.effect?.getComputedTiming().endTime !== Infinity)
    await Promise.all(finite.map((animation) => animation.finished.catch(() => {})))
    await document.fonts.ready
  })
}

/**
 * Body of an async page function that waits for the screen to be still (no
 * spinner, finite animations over, fonts in) and answers axe's violations in
 * the shape of axeViolations; for pages reached without Playwright.
 */
export const AXE_RUN_SCRIPT = `
  for (let i = 0; i < 100 && document.querySelector('.o-spinner, [aria-busy="true"], [class*="-enter-"], [class*="-leave-"]'); i++) await new Promise((r) => setTimeout(r, 100))
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
  await Promise.all(document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity).map((a) => a.finished.catch(() => {})))
  await document.fonts.ready
  const result = await window.axe.run(document, ${JSON.stringify(AXE_OPTIONS)})
  return result.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help,
    nodes: v.nodes.map((n) => ({ target: n.target.join(' '), summary: n.failureSummary, html: n.html.slice(0, 160) })) }))
`

/**
 * The axe violations of the page as it is now. `popupsOpen`: a menu or panel
 * drawn over the page sits outside the landmarks by design, so the rule that
 * all content lies in landmarks is left out.
 */
export async function axeViolations(page, { popupsOpen = false, context = undefined } = {}) {
  // Evaluated through the debugging protocol, which the page's content-security policy does not govern.
  if (!(await page.evaluate(() => typeof window.axe !== 'undefined'))) await page.evaluate(AXE_SOURCE)
  return page.evaluate(
    async ({ options, context }) => {
      const result = await window.axe.run(context ?? document, options)
      return result.violations.map((violation) => ({
        id: violation.id,
        impact: violation.impact,
        help: violation.help,
        nodes: violation.nodes.map((node) => ({ target: node.target.join(' '), summary: node.failureSummary, html: node.html.slice(0, 160) })),
      }))
    },
    { options: popupsOpen ? { ...AXE_OPTIONS, rules: { ...AXE_OPTIONS.rules, region: { enabled: false } } } : AXE_OPTIONS, context },
  )
}

/** A readable account of violations: rule, then each element with axe's reason. */
export function describeViolations(violations) {
  return violations
    .map((violation) => [
      `  [${violation.impact}] ${violation.id}: ${violation.help}`,
      ...violation.nodes.map((node) => `    ${node.target}\n      ${node.html}\n      ${node.summary.replace(/\n/g, '\n      ')}`),
    ].join('\n'))
    .join('\n')
}
