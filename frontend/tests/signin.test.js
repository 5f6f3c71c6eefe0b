import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { fakeApp, flushPromises, mountPage, signIn, toast, useFakeClock } from './page.js'

let wrapper
beforeEach(() => useFakeClock())
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  window.quorlin = undefined
})

const signedIn = (user) => ({ success: true, message: '登录认证成功', user, device: { vip: '10.8.0.9' } })

describe('submitLogin', () => {
  it.each([
    ['empty user name', '  ', 'secret1', '请输入企业员工工号或账号'],
    ['empty password', 'alice', '   ', '请输入接入访问密码'],
    ['five characters with spaces', 'alice', '  12345  ', '❌ 接入访问密码长度不能少于 6 位'],
  ])('refuses locally: %s', async (_name, username, password, message) => {
    const app = fakeApp({ Login: signedIn() })
    wrapper = await mountPage({ app })
    await signIn(wrapper, username, password)
    expect(toast(wrapper)).toBe(message)
    expect(app.Login).not.toHaveBeenCalled()
  })

  it('sends the name and password as typed, spaces included', async () => {
    const app = fakeApp({ Login: { success: false, message: '' } })
    wrapper = await mountPage({ app })
    await signIn(wrapper, ' alice ', ' 123456 ')
    expect(app.Login).toHaveBeenCalledWith(' alice ', ' 123456 ', '', '', '')
  })

  it.each([
    ['password change', { need_change_pwd: true, need_mfa: true, name: '王五' }, '.change-password', '首次登录请修改初始密码'],
    ['enrolment', { need_mfa_setup: true, need_mfa: true, secret: 'S' }, '.mfa-setup', '首次使用需使用手机认证器扫码绑定二次验证'],
    ['one-time code', { need_mfa: true, name: '王五', emp_no: 'E-7' }, '.mfa-verify', '请输入认证器 6 位动态验证码'],
    ['refusal without a message', { success: false, message: '' }, '.sign-in', '认证失败，请检查账号密码'],
    ['refusal naming a time-out', { success: false, message: 'Post http://gw: i/o timeout' }, '.sign-in', '连接网关服务端超时，请检查您的网络连接与网关地址配置'],
  ])('an answer asking for %s', async (_name, answer, box, message) => {
    const app = fakeApp({ Login: { success: false, ...answer } })
    wrapper = await mountPage({ app })
    await signIn(wrapper)
    expect(wrapper.find(box).exists()).toBe(true)
    expect(toast(wrapper)).toBe(message)
    expect(app.SaveClientConfig).not.toHaveBeenCalled()
  })

  it('the code step shows the answer\'s name and number', async () => {
    wrapper = await mountPage({ app: fakeApp({ Login: { need_mfa: true, name: '王五', emp_no: 'E-7' } }) })
    await signIn(wrapper)
    expect(wrapper.find('.user-card').text()).toBe('王王五E-7')
  })

  it('a success shows the dashboard, reloads the lists and stores the preferences', async () => {
    const app = fakeApp({
      Login: signedIn({ name: '赵六', emp_no: 'E-42' }),
      GetGateways: { sequence: [[], [{ id: 'g2', name: '新网关', is_master: true }]] },
      GetAuthorizedResources: { sequence: [[], [{ id: 'r1' }]] },
    })
    wrapper = await mountPage({ app })
    await signIn(wrapper, 'alice', 'secret1')
    expect(wrapper.find('.view-dashboard').exists()).toBe(true)
    expect(wrapper.find('.view-dashboard').text()).toContain('基础架构与SRE部')
    expect(app.GetGateways).toHaveBeenCalledTimes(2)
    expect(app.GetAuthorizedResources).toHaveBeenCalledTimes(2)
    const saved = app.SaveClientConfig.mock.calls.at(-1)[0]
    expect(saved).toMatchObject({ saved_username: 'alice', remember_password: false, saved_password: '' })
    expect(app.SaveClientConfig.mock.invocationCallOrder[0]).toBeGreaterThan(app.GetAuthorizedResources.mock.invocationCallOrder[1])
    expect(toast(wrapper)).toBe('认证成功，已建立物理终端信任关系')
  })

  it('remembering stores the password with the name', async () => {
    const app = fakeApp({ Login: signedIn() })
    wrapper = await mountPage({ app })
    await wrapper.find('.remember input').setValue(true)
    await signIn(wrapper, 'alice', 'secret1')
    expect(app.SaveClientConfig.mock.calls.at(-1)[0]).toMatchObject({
      saved_username: 'alice', remember_password: true, saved_password: 'secret1',
    })
  })

  it('a refusal naming a block opens the blocked-device dialog', async () => {
    const app = fakeApp({ Login: { success: false, message: '该终端已被管理员加入黑名单' } })
    wrapper = await mountPage({ app })
    await signIn(wrapper)
    expect(wrapper.find('.kicked-text').text()).toBe('该终端已被管理员加入黑名单')
    expect(app.DisconnectTunnel).toHaveBeenCalled()
    expect(wrapper.find('.sign-in').exists()).toBe(true)
    expect(toast(wrapper)).toBe('⚠️ 终端已被网关管理员强制阻断下线并踢出登录！')
  })

  it.each([
    ['the sign-in call', { Login: new Error('bridge gone') }, '连接认证网关失败: bridge gone'],
    ['a list call after the dashboard showed', { Login: signedIn(), GetGateways: { sequence: [[], new Error('gw down')] } }, '连接认证网关失败: gw down'],
  ])('a rejection of %s returns to the sign-in view', async (_name, answers, message) => {
    wrapper = await mountPage({ app: fakeApp(answers) })
    await signIn(wrapper)
    expect(wrapper.find('.sign-in').exists()).toBe(true)
    expect(wrapper.find('.sign-in .submit').attributes('disabled')).toBeUndefined()
    expect(toast(wrapper)).toBe(message)
  })

  it('the button is disabled and shows its busy label while the call is in flight', async () => {
    let answer
    const app = fakeApp({ Login: () => new Promise((resolve) => (answer = resolve)) })
    wrapper = await mountPage({ app })
    await signIn(wrapper)
    const button = wrapper.find('.sign-in .submit')
    expect(button.attributes('disabled')).toBeDefined()
    expect(button.text()).toBe('正在核对安全指纹与握手...')
    await wrapper.find('input[name="password"]').trigger('keydown.enter')
    expect(app.Login).toHaveBeenCalledTimes(1)
    answer({ success: false, message: '密码错误' })
    await flushPromises()
    expect(button.text()).toBe('登录并校验接入凭证')
  })

  it('the eye button flips the password field and is left out of the Tab order', async () => {
    wrapper = await mountPage()
    const eye = wrapper.find('.eye-button')
    expect(eye.attributes('tabindex')).toBe('-1')
    expect(eye.attributes('title')).toBe('显示明文密码')
    await eye.trigger('click')
    expect(wrapper.find('input[name="password"]').attributes('type')).toBe('text')
    expect(eye.attributes('title')).toBe('隐藏密码')
  })
})

describe('submitPasswordChange', () => {
  async function atPasswordChange(answers) {
    const app = fakeApp(answers)
    wrapper = await mountPage({ app })
    await signIn(wrapper, 'alice', 'initial1')
    return app
  }
  const setPasswords = async (newPassword, confirm) => {
    await wrapper.find('input[name="new-password"]').setValue(newPassword)
    await wrapper.find('input[name="confirm-password"]').setValue(confirm)
    await wrapper.find('input[name="confirm-password"]').trigger('keydown.enter')
    await flushPromises()
  }

  it.each([
    ['too short', '12345', '12345', '新密码长度不能少于 6 位'],
    ['not confirmed', 'NewPass1', 'NewPass2', '两次输入的新密码不一致'],
  ])('refuses a new password %s', async (_name, newPassword, confirm, message) => {
    const app = await atPasswordChange({ Login: { need_change_pwd: true } })
    await setPasswords(newPassword, confirm)
    expect(toast(wrapper)).toBe(message)
    expect(app.Login).toHaveBeenCalledTimes(1)
  })

  it('leads to the enrolment step, which sends the new password', async () => {
    const app = await atPasswordChange({
      Login: { sequence: [{ need_change_pwd: true }, { need_mfa_setup: true, secret: 'SECRET' }, signedIn()] },
    })
    await setPasswords('NewPass1', 'NewPass1')
    expect(app.Login.mock.calls[1]).toEqual(['alice', 'initial1', '', '', 'NewPass1'])
    expect(wrapper.find('.mfa-setup').exists()).toBe(true)
    expect(toast(wrapper)).toBe('初始密码已修改！请继续绑定二次身份验证器')
    await wrapper.find('.mfa-setup input').setValue('123456')
    await wrapper.find('.mfa-setup .btn-primary').trigger('click')
    await flushPromises()
    expect(app.Login.mock.calls[2]).toEqual(['alice', 'NewPass1', '123456', 'SECRET', ''])
    expect(wrapper.find('.view-dashboard').exists()).toBe(true)
    expect(toast(wrapper)).toBe('二次验证器绑定成功！已自动完成接入')
  })

  it('a rejected change keeps the step with its own prefix', async () => {
    await atPasswordChange({ Login: { sequence: [{ need_change_pwd: true }, new Error('boom')] } })
    await setPasswords('NewPass1', 'NewPass1')
    expect(toast(wrapper)).toBe('请求异常: boom')
    expect(wrapper.find('.change-password').exists()).toBe(true)
  })
})

describe('submitMfaCode', () => {
  async function atCodeStep(answers) {
    const app = fakeApp(answers)
    wrapper = await mountPage({ app })
    await signIn(wrapper, 'alice', 'secret1')
    return app
  }
  const enterCode = async (code) => {
    await wrapper.find('.mfa-verify input').setValue(code)
    await wrapper.find('.mfa-verify input').trigger('keydown.enter')
    await flushPromises()
  }

  it('refuses five characters and sends six with an inner space', async () => {
    const app = await atCodeStep({ Login: { sequence: [{ need_mfa: true }, signedIn({ name: '赵六' })] } })
    await wrapper.find('.mfa-verify input').setValue('12345')
    expect(wrapper.find('.mfa-verify .btn-primary').attributes('disabled')).toBeDefined()
    await enterCode('12345')
    expect(toast(wrapper)).toBe('请输入认证器中完整的 6 位数字验证码')
    expect(app.Login).toHaveBeenCalledTimes(1)
    await enterCode('12 456')
    expect(app.Login.mock.calls[1]).toEqual(['alice', 'secret1', '12 456', '', ''])
    expect(wrapper.find('.view-dashboard').exists()).toBe(true)
    expect(toast(wrapper)).toBe('二次身份验证成功，零信任安全会话建立')
  })

  it('a refusal keeps the step and the typed code', async () => {
    await atCodeStep({ Login: { sequence: [{ need_mfa: true }, { success: false, message: '' }] } })
    await enterCode('654321')
    expect(toast(wrapper)).toBe('动态验证码错误，请核对手机时间')
    expect(wrapper.find('.mfa-verify input').element.value).toBe('654321')
  })

  it('the back link keeps name and password', async () => {
    await atCodeStep({ Login: { need_mfa: true } })
    await wrapper.find('.mfa-verify .link-button').trigger('click')
    expect(wrapper.find('input[name="username"]').element.value).toBe('alice')
    expect(wrapper.find('input[name="password"]').element.value).toBe('secret1')
  })
})
