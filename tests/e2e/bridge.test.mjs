// Hostile page messages through the real host's bridge: each gets an error
// string back and the host keeps serving the page.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { makeDataHome, startHost, removeDataHome } from './support/native-host.mjs'

test('malformed, deep and huge page messages answer an error and the host keeps running', async () => {
  const dataHome = makeDataHome()
  const host = await startHost({ dataHome })
  try {
    // Built inside the page, so that only the message crosses the bridge.
    const answers = await host.eval(`
      const post = async (text) => JSON.parse(await window.webkit.messageHandlers.orlavex.postMessage(text))
      const cases = {
        'kind 5': JSON.stringify({ kind: 5, command: 'list_local_notes' }),
        'kind null': JSON.stringify({ kind: null }),
        'a non-object': '[1,2,3]',
        'command 5': JSON.stringify({ kind: 'invoke', command: 5 }),
        '100,000 deep': '{"kind":"invoke","command":"list_local_notes","args":' + '['.repeat(100000) + ']'.repeat(100000) + '}',
        '64 MB': JSON.stringify({ kind: 'invoke', command: 'list_local_notes', args: { pad: 'x'.repeat(64 << 20) } }),
      }
      const out = {}
      for (const [name, text] of Object.entries(cases)) out[name] = await post(text)
      out.after = await window.__ORLAVEX_INTERNALS__.invoke('list_local_notes')
      return out`, 'main', { timeoutMs: 120000 })
    const { after, ...hostile } = answers
    for (const [name, answer] of Object.entries(hostile)) {
      assert.equal(answer.ok, false, name)
      assert.equal(typeof answer.error, 'string', name)
    }
    assert.match(hostile['kind 5'].error, /`kind` must be a string/)
    assert.match(hostile['100,000 deep'].error, /nested too deeply/)
    assert.match(hostile['64 MB'].error, /too large/)
    assert.deepEqual(after, [])
    assert.equal(host.child.exitCode, null, 'the host is still running')
  } finally {
    await host.stop()
    removeDataHome(dataHome)
  }
})
