import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { advance, fakeApp, fakeEvents, flushPromises, mountPage, signIn, toast, useFakeClock } from './page.js'

let wrapper
beforeEach(() => useFakeClock())
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  window.quorlin = undefined
})

describe('toast line', () => {
  it('a message 1 s after another is cleared 2.2 s after it, when the first one\'s time is up', async () => {
    wrapper = await mountPage()
    await wrapper.find('.sign-in .submit').trigger('click')
    expect(toast(wrapper)).toBe('请输入企业员工工号或账号')
    await advance(1000)
    await wrapper.find('input[name="username"]').setValue('alice')
    await wrapper.find('.sign-in .submit').trigger('click')
    expect(toast(wrapper)).toBe('请输入接入访问密码')
    await advance(2199)
    expect(toast(wrapper)).toBe('请输入接入访问密码')
    await advance(1)
    expect(toast(wrapper)).toBe('')
  })

  it('preview mode refuses to sign in without the desktop environment', async () => {
    wrapper = await mountPage()
    await signIn(wrapper)
    expect(toast(wrapper)).toBe('未检测到桌面运行环境，请在 Quorlin 客户端中运行')
    expect(wrapper.find('.view-dashboard').exists()).toBe(false)
    expect(wrapper.find('.sign-in .submit').attributes('disabled')).toBeUndefined()
  })
})

describe('events from App', () => {
  it('a lost link while disconnected changes nothing and shows nothing', async () => {
    const events = fakeEvents()
    wrapper = await mountPage({ app: fakeApp(), events })
    events.handlers['tunnel:disconnected']('链路中断')
    await flushPromises()
    expect(toast(wrapper)).toBe('')
  })

  it('a block shows the dialog with the default text until its button closes it', async () => {
    const events = fakeEvents()
    const app = fakeApp({ Login: { success: true } })
    wrapper = await mountPage({ app, events })
    await signIn(wrapper)
    expect(wrapper.find('.view-dashboard').exists()).toBe(true)
    events.handlers['tunnel:kicked']('')
    await flushPromises()
    expect(app.DisconnectTunnel).toHaveBeenCalled()
    expect(wrapper.find('.view-auth').exists()).toBe(true)
    expect(wrapper.find('.kicked-text').text()).toBe(
      '当前物理终端已被网关管理员强制阻断下线，虚拟加密隧道会话已立即吊销！',
    )
    expect(toast(wrapper)).toBe('⚠️ 终端已被网关管理员强制阻断下线并踢出登录！')
    expect(wrapper.find('input[name="password"]').element.value).toBe('')
    await wrapper.find('.kicked-button').trigger('click')
    expect(wrapper.find('.kicked-panel').exists()).toBe(false)
  })
})

describe('copying', () => {
  const enrolment = { Login: { success: false, need_mfa_setup: true, secret: 'JBSWY3DPEHPK3PXP', qr_code: '' } }

  it('a failed copy shows the text to copy by hand and no success look', async () => {
    wrapper = await mountPage({ app: fakeApp({ ...enrolment, CopyToClipboard: false }) })
    await signIn(wrapper)
    expect(wrapper.find('.qr-pending').text()).toBe('正在生成认证码...')
    await wrapper.find('.secret-copy').trigger('click')
    await flushPromises()
    expect(toast(wrapper)).toBe('密钥: JBSWY3DPEHPK3PXP')
    expect(wrapper.find('.secret-copy').text()).toBe('📋 复制')
  })

  it('the copied look lasts 2000 ms from the latest copy', async () => {
    const app = fakeApp(enrolment)
    wrapper = await mountPage({ app })
    await signIn(wrapper)
    await wrapper.find('.secret-copy').trigger('click')
    await flushPromises()
    expect(app.CopyToClipboard).toHaveBeenCalledWith('JBSWY3DPEHPK3PXP')
    expect(toast(wrapper)).toBe('✓ 密钥已成功复制到剪贴板')
    expect(wrapper.find('.secret-copy').text()).toBe('✓ 已复制')
    await advance(1500)
    await wrapper.find('.secret-copy').trigger('click')
    await advance(1999)
    expect(wrapper.find('.secret-copy').text()).toBe('✓ 已复制')
    await advance(1)
    expect(wrapper.find('.secret-copy').text()).toBe('📋 复制')
  })

  it('the fingerprint chip copies the identifier with its own message', async () => {
    const app = fakeApp({ GetSystemInfo: { os: 'linux', device_uuid: 'UUID-0123456789ABCDEF0123456789ABCDEF012', mac: '' } })
    wrapper = await mountPage({ app })
    expect(wrapper.find('.fingerprint-text').text()).toBe('物理终端指纹：UUID-0123456789ABC...')
    await wrapper.find('.fingerprint').trigger('click')
    await flushPromises()
    expect(app.CopyToClipboard).toHaveBeenCalledWith('UUID-0123456789ABCDEF0123456789ABCDEF012')
    expect(toast(wrapper)).toBe('✓ 物理硬件指纹已复制，可发送给企业管理员')
  })
})
