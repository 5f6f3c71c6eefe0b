import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { TOAST_MS, useToast } from './useToast.js'
import { EMPTY_MESSAGE_TEXT } from '../lib/errors.js'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('useToast', () => {
  it.each([
    ['a Chinese message passes unchanged', '已退出安全会话', '已退出安全会话'],
    ['a refused connection becomes the gateway sentence', 'dial tcp: connection refused', '无法连接网关：服务端端口被拒绝，请确认服务端已正常启动'],
    ['an error value shows its message', new Error('read: EOF'), '无法连接网关：服务端服务未启动或已主动关闭 (EOF)，请检查服务端运行状态'],
    ['nothing at all', '', EMPTY_MESSAGE_TEXT],
  ])('%s', (_name, message, shown) => {
    const { toastText, showToast } = useToast()
    showToast(message)
    expect(toastText.value).toBe(shown)
  })

  it('two messages a second apart: the first timer clears the second 2.2 s after it', () => {
    const { toastText, showToast } = useToast()
    showToast('第一条')
    vi.advanceTimersByTime(1000)
    showToast('第二条')
    vi.advanceTimersByTime(2199)
    expect(toastText.value).toBe('第二条')
    vi.advanceTimersByTime(1)
    expect(toastText.value).toBe('')
    // The second message's own timer still runs and clears whatever the line shows then.
    showToast('第三条')
    vi.advanceTimersByTime(1000)
    expect(toastText.value).toBe('')
  })

  it('a message alone stays its full 3.2 s', () => {
    const { toastText, showToast } = useToast()
    showToast('一条')
    vi.advanceTimersByTime(TOAST_MS - 1)
    expect(toastText.value).toBe('一条')
    vi.advanceTimersByTime(1)
    expect(toastText.value).toBe('')
  })
})

describe('useToast: notices', () => {
  it('stays until dismissed, however much time passes and however many toasts come', () => {
    const { notice, showNotice, dismissNotice, showToast } = useToast()
    showNotice('会话已过期，请重新登录')
    showToast('别的消息')
    vi.advanceTimersByTime(TOAST_MS * 10)
    expect(notice.value).toEqual({ text: '会话已过期，请重新登录', actionLabel: '', action: null })
    dismissNotice()
    expect(notice.value).toBe(null)
  })

  it('runs its action once and goes away', () => {
    const { notice, showNotice, actOnNotice } = useToast()
    const reconnect = vi.fn()
    showNotice('服务端服务已停止', { actionLabel: '重新连接', action: reconnect })
    expect(notice.value.actionLabel).toBe('重新连接')
    actOnNotice()
    actOnNotice()
    expect(reconnect).toHaveBeenCalledTimes(1)
    expect(notice.value).toBe(null)
  })

  it('shows no action label without an action', () => {
    const { notice, showNotice } = useToast()
    showNotice('x', { actionLabel: '重新连接' })
    expect(notice.value.actionLabel).toBe('')
  })
})
