import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { SECRET_COPIED_MS, useCopy } from './useCopy.js'
import { PLACEHOLDER_DEVICE_UUID } from '../lib/format.js'
import { fakeApp } from '../../tests/fake-app.js'

let toasts
function setUp(answers) {
  toasts = []
  const app = answers && fakeApp(answers)
  window.quorlin = app ? { App: app } : undefined
  return { app, copy: useCopy({ showToast: (m) => toasts.push(m) }) }
}

beforeEach(() => {
  vi.useFakeTimers()
  // no asynchronous clipboard and no copy command: only the bound method can copy
  document.execCommand = vi.fn(() => false)
})
afterEach(() => {
  vi.useRealTimers()
  delete document.execCommand
  window.quorlin = undefined
})

describe('useCopy', () => {
  it('copies through App, marks the secret copied for a while and says so', async () => {
    const { app, copy } = setUp({ CopyToClipboard: true })
    expect(await copy.copyText('JBSWY3DP')).toBe(true)
    expect(app.CopyToClipboard).toHaveBeenCalledWith('JBSWY3DP')
    expect(copy.secretCopied.value).toBe(true)
    expect(toasts).toEqual(['✓ 密钥已成功复制到剪贴板'])
    vi.advanceTimersByTime(SECRET_COPIED_MS - 1)
    expect(copy.secretCopied.value).toBe(true)
    vi.advanceTimersByTime(1)
    expect(copy.secretCopied.value).toBe(false)
  })

  it('a second copy restarts the copied look', async () => {
    const { copy } = setUp({ CopyToClipboard: true })
    await copy.copyText('a')
    vi.advanceTimersByTime(SECRET_COPIED_MS - 500)
    await copy.copyText('b')
    vi.advanceTimersByTime(1000)
    expect(copy.secretCopied.value).toBe(true)
  })

  it.each([
    ['App refuses', { CopyToClipboard: false }],
    ['App rejects', { CopyToClipboard: new Error('no clipboard') }],
    ['no App at all', undefined],
  ])('shows the text for copying by hand when nothing can copy: %s', async (_name, answers) => {
    const { copy } = setUp(answers)
    expect(await copy.copyText('JBSWY3DP')).toBe(false)
    expect(copy.secretCopied.value).toBe(false)
    expect(toasts).toEqual(['密钥: JBSWY3DP'])
  })

  it('an empty text copies nothing and says nothing', async () => {
    const { app, copy } = setUp({ CopyToClipboard: true })
    expect(await copy.copyText('')).toBe(false)
    expect(app.CopyToClipboard).not.toHaveBeenCalled()
    expect(toasts).toEqual([])
  })

  it.each([
    ['the device identifier', 'UUID-1', 'UUID-1'],
    ['the placeholder without one', '', PLACEHOLDER_DEVICE_UUID],
  ])('the fingerprint copies %s and adds its own notice', async (_name, uuid, copied) => {
    const { app, copy } = setUp({ CopyToClipboard: true })
    await copy.copyFingerprint(uuid)
    expect(app.CopyToClipboard).toHaveBeenCalledWith(copied)
    expect(toasts).toEqual(['✓ 密钥已成功复制到剪贴板', '✓ 物理硬件指纹已复制，可发送给企业管理员'])
  })
})
