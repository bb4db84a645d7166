// The presenter window in the real host, as a service goes on: opened again
// on the monitor it stands on it stays (the projector never goes dark), and a
// window whose page process dies is loaded again, the presenter window with
// the current slide, while the operator is told in a toast.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { setTimeout as sleep } from 'node:timers/promises'
import {
  chooseJohn3, CONTROL, COUNT_CLOSED, MONITORS, open, placedOn, presenterOf, shown, webProcessesOf, withHost, withOperator,
} from './support/presenter.mjs'

const skip = MONITORS.length !== 3

test('opening again on the same monitor keeps the window with no gap and no closed event; another monitor replaces it there',
  { skip }, () => withHost(async (host) => {
    await host.eval(COUNT_CLOSED)
    assert.equal(await host.eval(open(1)), null)
    await placedOn(host, MONITORS[1])
    await host.waitFor(`return document.readyState === 'complete' && !!window.__ORLAVEX_INTERNALS__`, { window: 'presenter' })
    await host.eval(`window.__firstPage = true; return true`, 'presenter')

    // Watched while it is opened again: never missing, never off full screen.
    const seen = []
    let watching = true
    const watcher = (async () => {
      while (watching) {
        seen.push(presenterOf(await host.windows()) ?? null)
        await sleep(20)
      }
    })()
    assert.equal(await host.eval(open(1)), null)
    await sleep(1500)
    watching = false
    await watcher
    assert.ok(seen.length > 10)
    assert.deepEqual(seen.filter((p) => !p?.visible || !p.fullscreen), [], 'the presenter window was always there, full screen')
    await placedOn(host, MONITORS[1])
    assert.equal(await host.eval(`return window.__firstPage === true`, 'presenter'), true, 'the same page')
    assert.deepEqual(await host.eval(`return window.__closedEvents`), [])

    // Another monitor: the window goes there, the one it replaces announced once.
    assert.equal(await host.eval(open(2)), null)
    await placedOn(host, MONITORS[2])
    await host.waitFor(`return window.__closedEvents.length === 1`)
    assert.equal((await host.windows()).filter((w) => w.label === 'presenter').length, 1)
  }))

// Records in the main page the title of every toast it shows.
const RECORD_TOASTS = `
  window.__toasts = []
  const note = () => {
    for (const t of document.querySelectorAll('.o-toast__title'))
      if (!window.__toasts.includes(t.textContent.trim())) window.__toasts.push(t.textContent.trim())
  }
  new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true })
  return true`

test('a killed page process comes back: the presenter window with the current slide, the main window on its route; the operator is told',
  { skip }, () => withOperator(async (host) => {
    const beforePresenter = webProcessesOf(host.child.pid)
    await host.eval(`${chooseJohn3(1)} await press('Open display'); await press('Next'); return true`)
    await placedOn(host, MONITORS[1])
    await host.waitFor(shown('John.3.2'), { window: 'presenter' })
    const presenterPids = webProcessesOf(host.child.pid).filter((pid) => !beforePresenter.includes(pid))
    assert.equal(presenterPids.length, 1, `one new page process for the presenter window: ${presenterPids}`)

    // The projector's page dies mid-service.
    await host.eval(`window.__beforeCrash = true; return true`, 'presenter')
    await host.eval(RECORD_TOASTS)
    process.kill(presenterPids[0], 'SIGKILL')
    assert.match(await host.waitFor(`if (window.__beforeCrash) return false; ${shown('John.3.2')}`,
      { window: 'presenter', timeoutMs: 30000 }), /^The same came to Jesus by night/)
    await host.waitFor(`return window.__toasts.includes('The presenter window was reloaded')`)
    await placedOn(host, MONITORS[1])
    // Still driven from the control view.
    await host.eval(`${CONTROL} await press('Next'); return true`)
    await host.waitFor(shown('John.3.3'), { window: 'presenter' })

    // Now the main window's own page: it comes back on its route, and its
    // new page hears of it once it can listen.
    const mainPids = webProcessesOf(host.child.pid).filter((pid) => beforePresenter.includes(pid))
    assert.equal(mainPids.length, 1, `the main window's page process: ${mainPids}`)
    await host.eval(`window.__beforeCrash = true; return true`)
    process.kill(mainPids[0], 'SIGKILL')
    await host.waitFor(`return !window.__beforeCrash && location.hash === '#/presenter' &&
      document.querySelector('h1')?.textContent.trim() === 'Presenter' &&
      [...document.querySelectorAll('.o-toast__title')].some((t) => t.textContent.trim() === 'Orlavex was reloaded')`,
    { timeoutMs: 30000 })
    // The projector kept its slide all along.
    await host.waitFor(shown('John.3.3'), { window: 'presenter' })
    assert.equal(host.child.exitCode, null)
  }))
