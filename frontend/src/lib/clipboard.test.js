import { afterEach, describe, expect, it, vi } from 'vitest'
import { writeClipboard } from './clipboard.js'

function fakeNavigator(writeText) {
  return writeText ? { clipboard: { writeText } } : {}
}

describe('writeClipboard', () => {
  afterEach(() => {
    delete document.execCommand
  })

  it.each([
    ['bound method says true', { CopyToClipboard: async () => true }, undefined, undefined, true, 'bridge'],
    ['bound method false falls to the async clipboard', { CopyToClipboard: async () => false }, async () => {}, undefined, true, 'clipboard'],
    ['bound method rejects, clipboard rejects, command works', { CopyToClipboard: async () => { throw new Error('x') } }, async () => { throw new Error('denied') }, true, true, 'command'],
    ['no bridge, no clipboard, command fails', undefined, undefined, false, false, 'command'],
    ['command throws', undefined, undefined, 'throw', false, 'command'],
  ])('%s', async (_name, app, writeText, commandResult, expected, lastRoute) => {
    const routes = []
    const bridge = app && { CopyToClipboard: vi.fn(async (t) => { routes.push('bridge'); return app.CopyToClipboard(t) }) }
    const nav = fakeNavigator(writeText && (async (t) => { routes.push('clipboard'); return writeText(t) }))
    let fieldSeen
    document.execCommand = vi.fn(() => {
      routes.push('command')
      fieldSeen = document.querySelector('textarea')
      if (commandResult === 'throw') throw new Error('not allowed')
      return commandResult
    })
    expect(await writeClipboard('secret-text', bridge, document, nav)).toBe(expected)
    expect(routes.at(-1)).toBe(lastRoute)
    if (lastRoute === 'command') {
      expect(fieldSeen.value).toBe('secret-text')
      expect(fieldSeen.readOnly).toBe(true)
      expect(fieldSeen.style.left).toBe('-9999px')
    }
    expect(document.querySelector('textarea')).toBeNull()
  })

  it('an empty text copies nothing', async () => {
    const bridge = { CopyToClipboard: vi.fn(async () => true) }
    expect(await writeClipboard('', bridge, document, {})).toBe(false)
    expect(bridge.CopyToClipboard).not.toHaveBeenCalled()
  })
})
