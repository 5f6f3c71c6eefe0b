// Signing in: the password step, the forced password change, the code step and the
// authenticator enrolment, each one Login call whose answer says which step comes next.
import { reactive, ref } from 'vue'
import { callWithoutWaiting, getBridge } from '../lib/bridge.js'
import { isBlockMessage, messageText } from '../lib/errors.js'
import { asText, isSixCharacterCode } from '../lib/format.js'
import { answerOf, recordOf } from '../lib/records.js'
import { loginFormFromConfig, placeholderUser } from '../lib/settings.js'

export const CANCELLED_TEXT = '已取消本次请求，可修改后重新提交'
export const SESSION_EXPIRED_TEXT = '会话已过期，请重新登录'
export const SIGN_IN_AGAIN_LABEL = '重新登录'
// The answer of a wait the user called off: nothing more is done with it.
const ABANDONED = Symbol('abandoned')

// onBlocked(message): a refusal that names a block. afterPasswordSignIn(): what a fresh
// password sign-in loads (it may throw; the sign-in then counts as failed).
// persistLoginPrefs(loginForm): stores the account as the form says. takeVip(vip): the
// address the server gave the device.
export function useSignIn({ showToast, onBlocked, afterPasswordSignIn, persistLoginPrefs, takeVip }) {
  const loggedIn = ref(false)
  const authStep = ref('PASSWORD')
  const authBusy = ref(false)
  const loginForm = reactive({ username: '', password: '', rememberPassword: false })
  const passwordVisible = ref(false)
  const pwdForm = reactive({ newPassword: '', confirmPassword: '' })
  const pwdChangeInfo = ref({})
  const mfaVerifyInfo = ref({})
  const mfaSetupInfo = ref({ secret: '', otpauth_uri: '', qr_code: '', name: '', emp_no: '' })
  const mfaCode = ref('')
  const userInfo = ref(placeholderUser())
  // Bumped whenever a wait is given up; an answer of an older wait arrives to nobody.
  let waitNumber = 0

  // Runs a bound call the user waits for as long as the server takes, or until the cancel
  // button ends the wait.
  async function waited(call) {
    const mine = ++waitNumber
    try {
      const answer = await call()
      return mine === waitNumber ? answer : ABANDONED
    } catch (err) {
      if (mine !== waitNumber) return ABANDONED
      throw err
    }
  }

  // Ends the wait under way and leaves the form as it was; App calls its request off.
  function giveUpWaiting(text) {
    waitNumber += 1
    authBusy.value = false
    callWithoutWaiting(getBridge(), 'CancelSignIn')
    showToast(text)
  }

  function cancelSignIn() {
    if (authBusy.value) giveUpWaiting(CANCELLED_TEXT)
  }

  function fillFromConfig(config) {
    Object.assign(loginForm, loginFormFromConfig(config))
  }

  function showRefusal(message) {
    if (isBlockMessage(message)) onBlocked(message)
    else showToast(message)
  }

  // Leaves the dashboard; the password stays only when the user asked to remember it.
  function signOut() {
    loggedIn.value = false
    if (!loginForm.rememberPassword) loginForm.password = ''
  }

  // The server no longer accepts the sign-in: back to the sign-in form, account kept.
  function expireSession() {
    signOut()
    backToPasswordStep()
  }

  function enterMfaSetup(answer) {
    mfaSetupInfo.value = answer
    mfaCode.value = ''
    authStep.value = 'MFA_SETUP'
  }

  function enterMfaVerify(answer) {
    mfaVerifyInfo.value = answer
    mfaCode.value = ''
    authStep.value = 'MFA_VERIFY'
  }

  function enterPasswordChange(answer) {
    pwdChangeInfo.value = answer
    pwdForm.newPassword = ''
    pwdForm.confirmPassword = ''
    authStep.value = 'CHANGE_PWD'
  }

  async function acceptPasswordSignIn(answer) {
    loggedIn.value = true
    const user = recordOf(answer.user)
    userInfo.value = { ...userInfo.value, ...user, mfa_enabled: user.mfa_enabled === true }
    const vip = recordOf(answer.device).vip
    if (vip) takeVip(vip)
    await afterPasswordSignIn()
    await persistLoginPrefs(loginForm)
    showToast('认证成功，已建立物理终端信任关系')
  }

  function loginFormError() {
    const username = loginForm.username.trim()
    const password = loginForm.password.trim()
    if (!username) return '请输入企业员工工号或账号'
    if (!password) return '请输入接入访问密码'
    if (password.length < 6) return '❌ 接入访问密码长度不能少于 6 位'
    return ''
  }

  // The answer of a password sign-in, typed or made by App at start (auto-connect): the next
  // step, the dashboard, or the refusal.
  async function takePasswordAnswer(answer) {
    if (answer.need_change_pwd === true) {
      enterPasswordChange(answer)
      showToast('首次登录请修改初始密码')
    } else if (answer.need_mfa_setup === true) {
      enterMfaSetup(answer)
      showToast('首次使用需使用手机认证器扫码绑定二次验证')
    } else if (answer.need_mfa === true) {
      enterMfaVerify(answer)
      showToast('请输入认证器 6 位动态验证码')
    } else if (answer.success === true) {
      await acceptPasswordSignIn(answer)
    } else {
      loggedIn.value = false
      showRefusal(answer.message || '认证失败，请检查账号密码')
    }
  }

  async function submitLogin() {
    if (authBusy.value) return
    const problem = loginFormError()
    if (problem) return showToast(problem)
    authBusy.value = true
    const app = getBridge()
    if (!app) {
      authBusy.value = false
      loggedIn.value = false
      return showToast('未检测到桌面运行环境，请在 Quorlin 客户端中运行')
    }
    try {
      const raw = await waited(() => app.Login(loginForm.username, loginForm.password, '', '', ''))
      if (raw === ABANDONED) return
      const answer = answerOf(raw)
      authBusy.value = false
      await takePasswordAnswer(answer)
    } catch (err) {
      authBusy.value = false
      loggedIn.value = false
      showToast(`连接认证网关失败: ${messageText(err)}`)
    }
  }

  function passwordChangeError() {
    const newPassword = pwdForm.newPassword
    if (!newPassword || newPassword.length < 6) return '新密码长度不能少于 6 位'
    if (newPassword !== pwdForm.confirmPassword) return '两次输入的新密码不一致'
    return ''
  }

  async function acceptPasswordChange(answer, newPassword) {
    if (answer.need_mfa_setup === true) {
      enterMfaSetup(answer)
      loginForm.password = newPassword
      showToast('初始密码已修改！请继续绑定二次身份验证器')
    } else if (answer.need_mfa === true) {
      enterMfaVerify(answer)
      loginForm.password = newPassword
      showToast('初始密码已修改！请输入动态验证码')
    } else if (answer.success === true) {
      loggedIn.value = true
      userInfo.value = { ...userInfo.value, ...recordOf(answer.user) }
      loginForm.password = newPassword
      authStep.value = 'PASSWORD'
      await persistLoginPrefs(loginForm)
      showToast('🎉 初始密码已成功更新，安全登录成功！')
    } else {
      showToast(answer.message || '修改密码失败')
    }
  }

  async function submitPasswordChange() {
    if (authBusy.value) return
    const problem = passwordChangeError()
    if (problem) return showToast(problem)
    authBusy.value = true
    const app = getBridge()
    if (!app) {
      authBusy.value = false
      loggedIn.value = false
      return showToast('未检测到桌面运行环境')
    }
    const newPassword = pwdForm.newPassword
    try {
      const raw = await waited(() => app.Login(loginForm.username, loginForm.password, '', '', newPassword))
      if (raw === ABANDONED) return
      const answer = answerOf(raw)
      authBusy.value = false
      await acceptPasswordChange(answer, newPassword)
    } catch (err) {
      authBusy.value = false
      showToast(`请求异常: ${messageText(err)}`)
    }
  }

  // The code step and the enrolment step share one flow: a Login with the trimmed code that
  // signs in with the authenticator marked as bound.
  async function submitCodeLogin({ secret, emptyCodeText, refusedText, rejectedPrefix, successText }) {
    if (authBusy.value) return
    if (!isSixCharacterCode(mfaCode.value)) return showToast(emptyCodeText)
    authBusy.value = true
    try {
      const app = getBridge()
      const raw = await waited(() => app.Login(loginForm.username, loginForm.password, mfaCode.value.trim(), secret, ''))
      if (raw === ABANDONED) return
      const answer = answerOf(raw)
      authBusy.value = false
      if (answer.success === true) {
        loggedIn.value = true
        userInfo.value = { ...userInfo.value, ...recordOf(answer.user), mfa_enabled: true }
        authStep.value = 'PASSWORD'
        mfaCode.value = ''
        await persistLoginPrefs(loginForm)
        showToast(successText)
      } else {
        showRefusal(answer.message || refusedText)
      }
    } catch (err) {
      authBusy.value = false
      showToast(`${rejectedPrefix}${messageText(err)}`)
    }
  }

  function submitMfaCode() {
    return submitCodeLogin({
      secret: '',
      emptyCodeText: '请输入认证器中完整的 6 位数字验证码',
      refusedText: '动态验证码错误，请核对手机时间',
      rejectedPrefix: '验证请求失败: ',
      successText: '二次身份验证成功，零信任安全会话建立',
    })
  }

  function submitMfaSetup() {
    return submitCodeLogin({
      secret: asText(mfaSetupInfo.value.secret),
      emptyCodeText: '请输入认证器中当前显示的 6 位验证码以确认激活',
      refusedText: '绑定激活失败，请核对 6 位数字验证码',
      rejectedPrefix: '绑定请求失败: ',
      successText: '二次验证器绑定成功！已自动完成接入',
    })
  }

  function backToPasswordStep() {
    authStep.value = 'PASSWORD'
    mfaCode.value = ''
    pwdForm.newPassword = ''
    pwdForm.confirmPassword = ''
  }

  return {
    loggedIn,
    authStep,
    authBusy,
    loginForm,
    passwordVisible,
    pwdForm,
    pwdChangeInfo,
    mfaVerifyInfo,
    mfaSetupInfo,
    mfaCode,
    userInfo,
    fillFromConfig,
    signOut,
    expireSession,
    cancelSignIn,
    submitLogin,
    takePasswordAnswer,
    submitPasswordChange,
    submitMfaCode,
    submitMfaSetup,
    backToPasswordStep,
  }
}
