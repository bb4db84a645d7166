// A preacher presents a notation deck from the editor on the second monitor
// of a three-monitor display, in the real host: the presenter window opens
// full screen on the chosen monitor and draws the deck's slides with their
// backgrounds and blocks; Escape on the projector takes it down again.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { PAGE_HELPERS } from './support/page.mjs'
import { MONITORS, presenterOf, withSignedIn } from './support/presenter.mjs'

const PREACHER = {
  id: '7b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d',
  email: 'preacher@example.org',
  displayName: 'Ada Preacher',
  role: 'Pastor',
  createdAt: '2024-01-07T09:00:00Z',
  isActive: true,
  isEmailVerified: true,
  churchId: null,
}

const block = (id, text, x, y) => ({ id, kind: 'text', x, y, width: 60, height: 16, fontSize: 64, color: '#ffffff', align: 'center', fontWeight: 'bold', text })
const DECK = {
  id: 'deck-native',
  title: 'Projector test',
  createdAt: '2024-05-01T08:00:00.000Z',
  updatedAt: '2024-05-01T08:00:00.000Z',
  slides: [
    { source: 'notation', verseRef: 'notation-one', title: 'Welcome', text: '', background: { type: 'solid', value: '#5b2333', textTone: 'light' }, elements: [block('el-one', 'Welcome home', 20, 30)] },
    { source: 'notation', verseRef: 'notation-two', title: 'Sending', text: '', background: { type: 'solid', value: '#020617', textTone: 'light' }, elements: [block('el-two', 'Go in peace', 20, 60)] },
  ],
}

// The preacher signed in from this device's copy, on the notation editor with one deck stored.
const withPreacher = (run) => withSignedIn(run, {
  user: PREACHER, route: '/notes', heading: 'Notations', storage: { 'orlavex:notations:v1': JSON.stringify([DECK]) },
})

test('"Present" in the notation editor opens the deck full screen on the second monitor', { skip: MONITORS.length !== 3 }, () => withPreacher(async (host) => {
    // The monitor list comes from the host; with three monitors the second is chosen already.
    const chosen = await host.eval(`${PAGE_HELPERS}
      const select = await waitFor(() => {
        const s = document.querySelector('select[aria-label="Notation output monitor"]')
        return s && !s.disabled && s.options.length === 3 && s
      }, 'the monitor choice')
      return select.options[select.selectedIndex].textContent.trim()`)
    assert.equal(chosen, MONITORS[1].output)

    await host.eval(`${PAGE_HELPERS}
      ;(await waitFor(() => document.querySelector('[data-slide-card="2"]'), 'slide 2')).click()
      ;(await waitFor(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Present'), 'Present')).click()
      return true`)
    const monitor = MONITORS[1]
    await host.waitForWindows((list) => {
      const p = presenterOf(list)
      return p?.fullscreen && p.screen?.x === monitor.x && p.screen?.y === monitor.y && p.screen?.width === monitor.width
    }, `the presenter window full screen on ${monitor.output}`)
    await host.waitFor(`return document.body.textContent.includes('Display opened') && document.body.textContent.includes('${monitor.output}')`)
    // The current slide of the editor comes first, drawn on a 16:9 stage filling the monitor's width.
    const drawn = await host.waitFor(`
      const stage = document.querySelector('#presenter-display-root .o-notation-canvas--display[data-slide-id="notation-two"]')
      if (!stage) return null
      const box = stage.getBoundingClientRect()
      return { width: box.width, height: box.height, text: stage.textContent.trim(), background: getComputedStyle(stage).backgroundColor }`, { window: 'presenter' })
    assert.deepEqual(drawn, { width: monitor.width, height: (monitor.width * 9) / 16, text: 'Go in peace', background: 'rgb(2, 6, 23)' })
    assert.equal(await host.eval(`return document.querySelector('[data-presenter-overlay]')`), null)

    await host.key('presenter', 'Escape')
    await host.waitForWindows((list) => !presenterOf(list), 'Escape to close the presenter window')
    assert.equal(host.child.exitCode, null)
}))

test('"Present" again while the presenter window is open keeps the deck on the projector', { skip: MONITORS.length !== 3 }, () => withPreacher(async (host) => {
    const present = (monitorIndex) => `${PAGE_HELPERS}
      const select = await waitFor(() => {
        const s = document.querySelector('select[aria-label="Notation output monitor"]')
        return s && !s.disabled && s.options.length === 3 && s
      }, 'the monitor choice')
      select.value = '${monitorIndex}'
      select.dispatchEvent(new Event('change', { bubbles: true }))
      ;(await waitFor(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Present' && !b.disabled), 'Present')).click()
      return true`
    const placedOn = (monitor) => host.waitForWindows((list) => {
      const p = presenterOf(list)
      return p?.fullscreen && p.screen?.x === monitor.x && p.screen?.y === monitor.y && p.screen?.width === monitor.width
    }, `the presenter window full screen on ${monitor.output}`)
    const showsDeck = `const root = document.querySelector('#presenter-display-root')
      return root?.dataset.displayState === 'slide' && root.dataset.currentRef === 'notation-one'`
    const mainSlides = `return document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('presenter').session.slides.length`

    await host.eval(present(1))
    await placedOn(MONITORS[1])
    await host.waitFor(showsDeck, { window: 'presenter' })
    // Again on the same monitor, then on another: the old window's end must not empty the new output.
    for (const monitorIndex of [1, 2]) {
      await host.eval(present(monitorIndex))
      await placedOn(MONITORS[monitorIndex])
      await new Promise((resolve) => setTimeout(resolve, 3500))
      await host.waitFor(showsDeck, { window: 'presenter' })
      assert.equal(await host.eval(mainSlides), 2)
      assert.equal(await host.eval(`return document.querySelector('[data-presenter-overlay]')`), null)
    }

    await host.key('presenter', 'Escape')
    await host.waitForWindows((list) => !presenterOf(list), 'Escape to close the presenter window')
    // Closing the output after "Present" empties the list, as before.
    await host.waitFor(`${mainSlides.replace('return ', 'return 0 === ')}`)
}))
