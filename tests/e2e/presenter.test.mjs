// The presenter window in the real host on a display server with three
// monitors (see run-native-e2e.sh): the monitor list, a borderless
// full-screen window exactly on the chosen monitor, one window at most with
// its end announced once, the main window taking it down, a projector
// unplugged under it, and an operator presenting John 3 from the control view.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import {
  chooseJohn3, CONTROL, COUNT_CLOSED, MONITORS, open, placedOn, presenterOf, shown, withHost, withOperator,
} from './support/presenter.mjs'

test('the monitors come back in order with their names and the primary flag', { skip: MONITORS.length !== 3 }, () =>
  withHost(async (host) => {
    const list = await host.eval(`return window.__ORLAVEX_INTERNALS__.invoke('get_display_monitors')`)
    assert.deepEqual(list, MONITORS.map((m) => ({
      name: m.output, width: m.width, height: m.height, scaleFactor: 1, isPrimary: m.primary,
    })))
  }))

test('opening on monitor 2 gives one borderless full-screen window exactly there; opening again replaces it once',
  { skip: MONITORS.length !== 3 }, () => withHost(async (host) => {
    await host.eval(COUNT_CLOSED)
    assert.equal(await host.eval(open(1)), null)
    const presenter = await placedOn(host, MONITORS[1])
    assert.equal(presenter.title, 'Orlavex Presenter')
    assert.equal(presenter.decorated, false)
    assert.equal(presenter.resizable, false)
    assert.equal(presenter.keepAbove, true)
    assert.equal(presenter.visible, true)
    assert.match(presenter.uri, /^orlavex:\/\/localhost\/#\/presenter-display$/)
    await host.waitFor(`return !!window.__ORLAVEX_INTERNALS__`, { window: 'presenter' })

    // Again, now on the third monitor: still one presenter window, and the
    // replaced one announced once.
    assert.equal(await host.eval(open(2)), null)
    await placedOn(host, MONITORS[2])
    await host.waitFor(`return window.__closedEvents.length >= 1`)
    await new Promise((resolve) => setTimeout(resolve, 500))
    assert.deepEqual(await host.eval(`return window.__closedEvents`), [{ type: 'closed' }])
    assert.equal((await host.windows()).filter((w) => w.label === 'presenter').length, 1)

    // A wrong address opens nothing.
    assert.equal(await host.eval(`return window.__ORLAVEX_INTERNALS__.invoke('open_presenter_window',
      { url: '/#/presenter-display?x' }).catch((e) => e)`), 'Presenter window URL is not allowed.')
  }))

test('a presenter state of many megabytes reaches the presenter page intact', () => withHost(async (host) => {
  await host.eval(open(1))
  await host.waitFor(`return document.readyState === 'complete' && !!window.__ORLAVEX_INTERNALS__`, { window: 'presenter' })
  await host.eval(`
    window.__states = []
    window.__ORLAVEX_INTERNALS__.listen('orlavex:presenter-display-state', (s) => window.__states.push({
      length: JSON.stringify(s.slides).length, index: s.currentIndex, title: s.slides[3].title, text: s.slides[3].text }))`, 'presenter')
  const summary = await host.eval(`
    window.__states = []
    window.__ORLAVEX_INTERNALS__.listen('orlavex:presenter-display-state', (s) => window.__states.push(s))
    const background = 'data:image/png;base64,' + 'QUJD'.repeat(5 << 18)
    const slides = Array.from({ length: 4 }, (_, i) => ({ source: 'notation', verseRef: 'notation.' + i,
      title: 'Slide ' + i + ' \\u2028 "quoted" </script>', text: 'Grace \\u00e9 \\ud83d\\ude00', background }))
    await window.__ORLAVEX_INTERNALS__.emit('orlavex:presenter-display-state',
      { type: 'state', slides, currentIndex: 3, isBlanked: false, planId: null }, 'presenter')
    return { length: JSON.stringify(slides).length, title: slides[3].title, text: slides[3].text }`, 'main', { timeoutMs: 60000 })
  assert.ok(summary.length > 20 << 20, 'more than 20 MB crossed')
  const received = await host.waitFor(`return window.__states[0] && { count: window.__states.length, ...window.__states[0] }`,
    { window: 'presenter', timeoutMs: 60000 })
  assert.deepEqual(received, { count: 1, length: summary.length, index: 3, title: summary.title, text: summary.text })
  // Sent to the presenter window only.
  assert.equal(await host.eval(`return window.__states.length`), 0)
}))

test('minimising the main window closes the presenter window and announces it', { skip: MONITORS.length !== 3 }, () =>
  withHost(async (host) => {
    await host.eval(COUNT_CLOSED)
    await host.eval(open(1))
    await placedOn(host, MONITORS[1])
    await host.minimize('main')
    await host.waitForWindows((list) => !presenterOf(list), 'the presenter window to close')
    await host.waitFor(`return window.__closedEvents.length === 1`)
    assert.equal(host.child.exitCode, null)
  }))

test('closing the main window takes the presenter window with it and the host ends', () => withHost(async (host) => {
  await host.eval(open(0))
  await host.waitForWindows((list) => presenterOf(list)?.visible, 'the presenter window')
  await host.close('main')
  assert.equal(await host.exited, 0)
}))

test('unplugging the monitor under the presenter window closes it and the host keeps running',
  { skip: MONITORS.length !== 3 }, () => withHost(async (host) => {
    const third = MONITORS[2]
    await host.eval(COUNT_CLOSED)
    await host.eval(open(2))
    await placedOn(host, third)
    try {
      execFileSync('xrandr', ['--output', third.output, '--off'])
      await host.waitForWindows((list) => !presenterOf(list), 'the presenter window to close')
      await host.waitFor(`return window.__closedEvents.length === 1`)
      const list = await host.eval(`return window.__ORLAVEX_INTERNALS__.invoke('get_display_monitors')`)
      assert.deepEqual(list.map((m) => m.name), MONITORS.slice(0, 2).map((m) => m.output))
      assert.equal(host.child.exitCode, null)
    } finally {
      execFileSync('xrandr', ['--output', third.output, '--mode', `o${third.width}x${third.height}`,
        '--pos', `${third.x}x${third.y}`])
    }
    // Back again: the output can be opened there once more.
    await host.waitFor(`return window.__ORLAVEX_INTERNALS__.invoke('get_display_monitors').then((l) => l.length === 3)`)
    await host.eval(open(2))
    await placedOn(host, third)
  }))

test('an operator presents John 3 on monitor 2 from the control view: step, blank, Escape, minimise',
  { skip: MONITORS.length !== 3 }, () => withOperator(async (host) => {
      await host.eval(`${chooseJohn3(1)} await press('Open display'); return true`)
      await placedOn(host, MONITORS[1])
      assert.match(await host.waitFor(shown('John.3.1'), { window: 'presenter' }), /^There was a man of the Pharisees, named Nicodemus/)

      await host.eval(`${CONTROL} await press('Next'); return true`)
      assert.match(await host.waitFor(shown('John.3.2'), { window: 'presenter' }), /^The same came to Jesus by night/)
      await host.eval(`${CONTROL} await press('Blank'); return true`)
      await host.waitFor(`return document.querySelector('#presenter-display-root')?.dataset.displayState === 'blanked'`, { window: 'presenter' })
      await host.eval(`${CONTROL} await press('Show'); await press('Next'); return true`)
      assert.match(await host.waitFor(shown('John.3.3'), { window: 'presenter' }), /^Jesus answered and said unto him/)

      // Escape on the projector closes it; the control view has no output.
      await host.key('presenter', 'Escape')
      await host.waitForWindows((list) => !presenterOf(list), 'Escape to close the presenter window')
      await host.waitFor(`${CONTROL} return !buttonNamed('Close display') && !!buttonNamed('Open display')`)

      // Opened again; minimising the main window takes it down the same way.
      await host.eval(`${CONTROL} await press('Open display'); return true`)
      await placedOn(host, MONITORS[1])
      await host.waitFor(shown('John.3.3'), { window: 'presenter' })
      await host.minimize('main')
      await host.waitForWindows((list) => !presenterOf(list), 'the presenter window to close with main minimised')
      await host.waitFor(`${CONTROL} return !buttonNamed('Close display') && !!buttonNamed('Open display')`)
      assert.equal(host.child.exitCode, null)
    }))

test('after "Open display" twice the control view still notices the host closing the presenter window',
  { skip: MONITORS.length !== 3 }, () => withOperator(async (host) => {
    await host.eval(`${chooseJohn3(1)} await press('Open display'); return true`)
    await placedOn(host, MONITORS[1])
    await host.waitFor(shown('John.3.1'), { window: 'presenter' })
    await host.eval(`${CONTROL} await press('Next'); return true`)
    await host.waitFor(shown('John.3.2'), { window: 'presenter' })

    // Opened again on the same monitor, then on another: the slide stays, and so does "Close display".
    for (const index of [1, 2]) {
      await host.eval(`${CONTROL}
        ;(await waitFor(() => document.querySelector('button[data-monitor-index="${index}"]'), 'monitor')).click()
        await press('Open display')
        return true`)
      await placedOn(host, MONITORS[index])
      await new Promise((resolve) => setTimeout(resolve, 3500))
      await host.waitFor(shown('John.3.2'), { window: 'presenter' })
      await host.waitFor(`${CONTROL} return !!buttonNamed('Close display') && document.body.textContent.includes('Slides · 36')`)
    }

    // The host takes the window down when it is minimised (as when its monitor goes); only its closed event tells main.
    await host.minimize('presenter')
    await host.waitForWindows((list) => !presenterOf(list), 'the minimised presenter window to close')
    await host.waitFor(`${CONTROL} return !buttonNamed('Close display') && !!buttonNamed('Open display')`)
  }))
