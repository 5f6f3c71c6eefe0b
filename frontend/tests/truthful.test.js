// The page tells the truth and can be used without a mouse: an expired session, the notice
// that stays, the live region, the cancel under a waiting button, Enter in every field that
// ends a form, the first field's focus, names of icon-only controls, the contrast of
// secondary text and the palette's muted colour and font stacks.
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { advance, fakeApp, fakeEvents, flushPromises, mountPage, signIn, toast, useFakeClock } from './page.js'

let wrapper
beforeEach(() => useFakeClock())
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  window.quorlin = undefined
})

const signedIn = { success: true, message: '登录认证成功', user: { name: '张三' }, device: { vip: '10.8.0.9' } }

describe('an expired session', () => {
  const held = { is_connected: false, is_logged_in: true }

  it('while App still holds the sign-in the dashboard stays and a notice offers a new one', async () => {
    const events = fakeEvents()
    const app = fakeApp({ Login: signedIn, GetTunnelStatus: held })
    wrapper = await mountPage({ app, events })
    await signIn(wrapper, 'alice', 'secret1')
    events.handlers['session:expired']('会话已过期，请重新登录')
    await flushPromises()
    expect(wrapper.find('.dashboard').exists()).toBe(true)
    const notice = wrapper.find('.notice-banner')
    expect(notice.text()).toContain('会话已过期，请重新登录')
    expect(notice.find('.notice-action').text()).toBe('重新登录')
    // It outlives any toast time and goes only when dismissed, leaving the dashboard as it was.
    await advance(60_000)
    expect(wrapper.find('.notice-banner').exists()).toBe(true)
    await wrapper.find('.notice-close').trigger('click')
    expect(wrapper.find('.notice-banner').exists()).toBe(false)
    expect(wrapper.find('.dashboard').exists()).toBe(true)

    // Taken up, the offer leads to the sign-in form with the account kept.
    events.handlers['session:expired']('会话已过期，请重新登录')
    await flushPromises()
    await wrapper.find('.notice-action').trigger('click')
    expect(wrapper.find('.sign-in').exists()).toBe(true)
    expect(wrapper.find('input[name="username"]').element.value).toBe('alice')
  })

  it('once App has ended the sign-in the page returns to the form with the reason in view', async () => {
    const events = fakeEvents()
    const app = fakeApp({ Login: signedIn, GetTunnelStatus: { ...held, is_logged_in: false } })
    wrapper = await mountPage({ app, events })
    await signIn(wrapper, 'alice', 'secret1')
    events.handlers['session:expired']('会话已过期，请重新登录')
    await flushPromises()
    expect(wrapper.find('.sign-in').exists()).toBe(true)
    expect(wrapper.find('.notice-banner').text()).toContain('会话已过期，请重新登录')
    expect(wrapper.find('input[name="username"]').element.value).toBe('alice')
  })

  it('a data channel that refuses the token: App\'s words in the toast, the offer in the notice', async () => {
    const events = fakeEvents()
    const refused = '创建底层虚拟网卡失败: 数据加密隧道建立失败 (HTTP 401 401 Unauthorized): 网关服务未启动或已停止运行，请确认服务端已正常启动'
    const app = fakeApp({
      Login: signedIn,
      GetTunnelStatus: held,
      ConnectTunnel: () => {
        events.handlers['session:expired']('会话已过期，请重新登录')
        return { success: false, message: refused }
      },
    })
    wrapper = await mountPage({ app, events })
    await signIn(wrapper)
    await wrapper.find('.power-button').trigger('click')
    await advance(800)
    expect(wrapper.find('.dashboard').exists()).toBe(true)
    expect(toast(wrapper)).toContain('数据加密隧道建立失败 (HTTP 401 401 Unauthorized)')
    expect(wrapper.find('.notice-banner .notice-action').text()).toBe('重新登录')
  })
})

describe('waiting for the sign-in', () => {
  it('the waiting button offers a cancel, names no limit, and the cancel leaves the form as it was', async () => {
    const app = fakeApp({ Login: () => new Promise(() => {}), CancelSignIn: true })
    wrapper = await mountPage({ app })
    await signIn(wrapper, 'alice', 'secret1')
    expect(wrapper.find('.wait-cancel').text()).not.toContain('最长等待')
    // The wait has no end of its own.
    await advance(60_000)
    expect(wrapper.find('.wait-cancel').exists()).toBe(true)
    await wrapper.find('.cancel-wait').trigger('click')
    expect(app.CancelSignIn).toHaveBeenCalled()
    expect(wrapper.find('.wait-cancel').exists()).toBe(false)
    expect(wrapper.find('.sign-in .submit').attributes('disabled')).toBeUndefined()
    expect(wrapper.find('input[name="username"]').element.value).toBe('alice')
    expect(wrapper.find('input[name="password"]').element.value).toBe('secret1')
    expect(toast(wrapper)).toBe('已取消本次请求，可修改后重新提交')
  })
})

describe('keyboard and screen readers', () => {
  it('the toast line is a polite live region that is there before any message', async () => {
    wrapper = await mountPage({ app: fakeApp({}) })
    const region = wrapper.find('[role="status"]')
    expect(region.attributes('aria-live')).toBe('polite')
    expect(region.find('.toast-line').exists()).toBe(false)
  })

  it('the first field has focus when the sign-in form opens', async () => {
    wrapper = await mountPage({ app: fakeApp({}) })
    expect(document.activeElement).toBe(wrapper.find('input[name="username"]').element)
  })

  it('Enter in the first new-password field goes on to the second, then submits', async () => {
    const app = fakeApp({ Login: { sequence: [{ need_change_pwd: true, name: '王五' }, signedIn] } })
    wrapper = await mountPage({ app })
    await signIn(wrapper)
    const first = wrapper.find('input[name="new-password"]')
    await first.setValue('newpass1')
    await first.trigger('keydown', { key: 'Enter' })
    expect(document.activeElement).toBe(wrapper.find('input[name="confirm-password"]').element)
    expect(app.Login).toHaveBeenCalledTimes(1)
    await wrapper.find('input[name="confirm-password"]').setValue('newpass1')
    await first.trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(app.Login).toHaveBeenCalledTimes(2)
    expect(app.Login).toHaveBeenLastCalledWith('alice', 'secret1', '', '', 'newpass1')
  })

  it('icon-only controls, the power button and the switch have names', async () => {
    wrapper = await mountPage({ app: fakeApp({ Login: signedIn }) })
    expect(wrapper.find('.header-button').attributes('aria-label')).toBe('客户端配置与设置')
    expect(wrapper.find('.eye-button').attributes('aria-label')).toBe('显示明文密码')
    await signIn(wrapper)
    expect(wrapper.find('.power-button').attributes('aria-label')).toBe('开启安全隧道')
    expect(wrapper.find('input[name="routing-split"]').attributes('aria-label')).toBe('智能内网分流')
    for (const card of ['.gateway-card', '.apps-card']) {
      expect(wrapper.find(card).attributes('role')).toBe('button')
      expect(wrapper.find(card).attributes('tabindex')).toBe('0')
    }
  })
})

describe('the palette', () => {
  const css = readFileSync(path.join(import.meta.dirname, '../src/style.css'), 'utf8')
  const token = (name) => new RegExp(`--${name}:\\s*(#[0-9a-f]{6})`, 'i').exec(css)[1]
  const luminance = (hex) => {
    const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
    const linear = (c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4)
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)
  }
  const contrast = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
    return (hi + 0.05) / (lo + 0.05)
  }

  it('--text-secondary meets WCAG AA (4.5:1) on every background token', () => {
    for (const background of ['bg', 'bg-deep', 'bg-edge', 'bg-secondary', 'bg-panel']) {
      expect(contrast(token('text-secondary'), token(background)), `on ${background}`).toBeGreaterThanOrEqual(4.5)
    }
  })

  it('--text-muted is the slate of the palette', () => {
    expect(token('text-muted').toLowerCase()).toBe('#64748b')
  })

  // The faces of a stack in order, quotes taken off.
  const stack = (name) =>
    new RegExp(`--${name}:([^;]*);`).exec(css)[1].split(',').map((face) => face.trim().replace(/^'(.*)'$/, '$1'))

  it.each([
    ['font-sans', ['Segoe UI', 'PingFang SC', 'Hiragino Sans GB', 'Microsoft YaHei'],
      ['Liberation Sans', 'WenQuanYi Micro Hei', 'Noto Sans CJK SC'], 'sans-serif'],
    ['font-mono', ['JetBrains Mono', 'Cascadia Code', 'Fira Code', 'Segoe UI Mono', 'Consolas', 'Monaco'],
      ['Liberation Mono', 'DejaVu Sans Mono', 'WenQuanYi Micro Hei Mono'], 'monospace'],
  ])('--%s: the named faces in their order, the Linux faces after them, the generic family last', (name, named, linux, generic) => {
    expect(stack(name)).toEqual([...named, ...linux, generic])
  })
})
