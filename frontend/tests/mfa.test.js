import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { fakeApp, flushPromises, mountPage, signIn, toast, useFakeClock } from './page.js'

let wrapper
beforeEach(() => useFakeClock())
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  window.quorlin = undefined
})

const user = (mfaEnabled) => ({ name: '赵六', emp_no: 'E-42', mfa_enabled: mfaEnabled })

async function openDialog(answers, mfaEnabled = false) {
  const app = fakeApp({ Login: { success: true, user: user(mfaEnabled) }, ...answers })
  wrapper = await mountPage({ app })
  await signIn(wrapper)
  await wrapper.find('.header-button').trigger('click')
  await wrapper.find('.rebind-button').trigger('click')
  return app
}

const dialog = () => wrapper.find('.rebind-panel')
const typeInto = (name, value) => wrapper.find(`input[name="${name}"]`).setValue(value)
async function press(name) {
  await wrapper.find(`input[name="${name}"]`).trigger('keydown.enter')
  await flushPromises()
}

describe('enrolment step', () => {
  it('signs in with the trimmed code and the secret, marking the authenticator bound', async () => {
    const app = fakeApp({
      Login: { sequence: [{ need_mfa_setup: true, secret: 'SEC', qr_code: 'data:image/png;base64,AA' }, { success: true, user: user(false) }] },
    })
    wrapper = await mountPage({ app })
    await signIn(wrapper)
    expect(wrapper.find('.mfa-setup img').attributes('alt')).toBe('MFA QR Code')
    await wrapper.find('.mfa-setup input').setValue(' 12345')
    expect(wrapper.find('.mfa-setup .btn-primary').attributes('disabled')).toBeDefined()
    await wrapper.find('.mfa-setup input').trigger('keydown.enter')
    expect(toast(wrapper)).toBe('请输入认证器中当前显示的 6 位验证码以确认激活')
    await wrapper.find('.mfa-setup input').setValue('123456')
    await wrapper.find('.mfa-setup input').trigger('keydown.enter')
    await flushPromises()
    expect(app.Login.mock.calls[1]).toEqual(['alice', 'secret1', '123456', 'SEC', ''])
    await wrapper.find('.header-button').trigger('click')
    expect(wrapper.find('.mfa-card').text()).toContain('● 已绑定生效')
  })

  it.each([
    ['a refusal without a message', { success: false, message: '' }, '绑定激活失败，请核对 6 位数字验证码', false],
    ['a refusal naming a block', { success: false, message: '终端已被阻断' }, '⚠️ 终端已被网关管理员强制阻断下线并踢出登录！', true],
    ['a rejection', new Error('lost'), '绑定请求失败: lost', false],
  ])('%s keeps the step', async (_name, answer, message, blocked) => {
    wrapper = await mountPage({ app: fakeApp({ Login: { sequence: [{ need_mfa_setup: true, secret: 'S' }, answer] } }) })
    await signIn(wrapper)
    await wrapper.find('.mfa-setup input').setValue('123456')
    await wrapper.find('.mfa-setup .btn-primary').trigger('click')
    await flushPromises()
    expect(toast(wrapper)).toBe(message)
    expect(wrapper.find('.mfa-setup').exists()).toBe(true)
    expect(wrapper.find('.kicked-panel').exists()).toBe(blocked)
  })
})

describe('bind/rebind dialog', () => {
  it('a first binding answered with need_old_mfa turns into a rebind and then completes', async () => {
    const app = await openDialog({
      GetMFASetup: {
        sequence: [
          { success: false, need_old_mfa: true, message: '' },
          { success: true, secret: 'NEWSECRET', rebind_ticket: 'T1', qr_code: '' },
        ],
      },
      RebindMFA: { success: true, mfa_enabled: true },
    })
    expect(dialog().find('.rebind-title').text()).toBe('绑定二次身份验证器 (MFA)')
    expect(wrapper.find('input[name="old-code"]').exists()).toBe(false)
    await typeInto('rebind-password', ' pass word1 ')
    await press('rebind-password')
    expect(app.GetMFASetup).toHaveBeenLastCalledWith('pass word1', '')
    expect(dialog().find('.rebind-title').text()).toBe('换绑二次身份验证器 (MFA)')
    expect(dialog().find('.field-error').text()).toBe('账号已绑定二次验证，请输入原认证器 6 位动态验证码')
    expect(toast(wrapper)).toBe('🔐 账号已绑定二次验证，请输入原认证器 6 位动态验证码')
    expect(wrapper.find('.mfa-card').text()).toContain('● 已绑定生效')

    await typeInto('old-code', '12345')
    await press('old-code')
    expect(app.GetMFASetup).toHaveBeenCalledTimes(1)
    expect(dialog().find('.field-error').text()).toBe('请输入原认证器显示的完整 6 位数字验证码')
    expect(toast(wrapper)).toBe('请输入原认证器显示的 6 位动态验证码')

    await typeInto('old-code', '654321')
    await press('old-code')
    expect(app.GetMFASetup).toHaveBeenLastCalledWith('pass word1', '654321')
    expect(dialog().find('.step-tag').text()).toBe('步骤 2 / 2：新认证器激活')
    expect(dialog().find('.qr-pending').text()).toBe('正在生成新密钥...')

    await typeInto('new-code', '111222')
    await press('new-code')
    expect(app.RebindMFA).toHaveBeenCalledWith(' pass word1 ', '654321', 'T1', 'NEWSECRET', '111222')
    expect(wrapper.find('.rebind-panel').exists()).toBe(false)
    expect(toast(wrapper)).toBe('🎉 二次验证器已成功激活生效，保护已开启！')
  })

  it('a bound account shows the old-code field and the lost-authenticator hint from the start', async () => {
    await openDialog({}, true)
    expect(dialog().find('.rebind-title').text()).toBe('换绑二次身份验证器 (MFA)')
    expect(wrapper.find('input[name="old-code"]').exists()).toBe(true)
    expect(dialog().text()).toContain('若原手机认证器已丢失，请联系网关管理员在后台重置 MFA')
  })

  it.each([
    ['a code complaint goes under the code field', { success: false, message: '原动态码错误' }, '', '原动态码错误', '❌ 原动态码错误'],
    ['another refusal goes under the password field', { success: false, message: '当前访问密码错误' }, '当前访问密码错误', '', '❌ 当前访问密码错误'],
    ['a refusal without a message', { success: false }, '安全身份核验失败', '', '❌ 安全身份核验失败'],
    ['a rejection', new Error('bridge gone'), '安全身份核验失败: bridge gone', '', '❌ 安全身份核验失败: bridge gone'],
  ])('step 1: %s', async (_name, answer, pwdError, codeError, message) => {
    await openDialog({ GetMFASetup: answer }, true)
    await typeInto('rebind-password', 'secret1')
    await typeInto('old-code', '123456')
    await press('old-code')
    const errors = dialog().findAll('.field-error').map((e) => e.text())
    expect(errors).toEqual([pwdError, codeError].filter(Boolean))
    expect(toast(wrapper)).toBe(message)
  })

  it('an empty password is refused under the field and typing clears the error', async () => {
    const app = await openDialog({})
    await press('rebind-password')
    expect(dialog().find('.field-error').text()).toBe('请输入当前接入访问密码以确认本人操作')
    expect(toast(wrapper)).toBe('请输入当前访问密码以确认本人操作')
    expect(app.GetMFASetup).toBeUndefined()
    await typeInto('rebind-password', 'x')
    expect(dialog().find('.field-error').exists()).toBe(false)
  })

  it('step 2 refusals keep what was typed; closing and reopening starts over', async () => {
    await openDialog({
      GetMFASetup: { success: true, secret: 'S2', rebind_ticket: '' },
      RebindMFA: { sequence: [{ success: false, message: '' }, new Error('down')] },
    })
    await typeInto('rebind-password', 'secret1')
    await press('rebind-password')
    await typeInto('new-code', '12345')
    await press('new-code')
    expect(toast(wrapper)).toBe('请输入新认证器中显示的 6 位动态验证码')
    await typeInto('new-code', '123456')
    await press('new-code')
    expect(toast(wrapper)).toBe('❌ 激活失败，请核对密码与动态码')
    await press('new-code')
    expect(toast(wrapper)).toBe('❌ 请求失败: down')
    expect(wrapper.find('input[name="new-code"]').element.value).toBe('123456')
    await dialog().find('.back').trigger('click')
    expect(wrapper.find('input[name="rebind-password"]').element.value).toBe('secret1')
    await dialog().find('.close-button').trigger('click')
    await wrapper.find('.rebind-button').trigger('click')
    expect(dialog().find('.step-tag').text()).toBe('步骤 1 / 2：安全身份核验')
    expect(wrapper.find('input[name="rebind-password"]').element.value).toBe('')
  })
})
