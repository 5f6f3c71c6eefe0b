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

  it('clears the line after its time, and an earlier timer also clears a later message', () => {
    const { toastText, showToast } = useToast()
    showToast('第一条')
    vi.advanceTimersByTime(TOAST_MS - 1)
    expect(toastText.value).toBe('第一条')
    showToast('第二条')
    vi.advanceTimersByTime(1)
    expect(toastText.value).toBe('')
    showToast('第三条')
    vi.advanceTimersByTime(TOAST_MS)
    expect(toastText.value).toBe('')
  })
})
