// The bind/rebind dialog: step 1 checks the user (password, and the old code once an
// authenticator is bound) and fetches a new secret; step 2 activates it with a new code.
import { computed, reactive, ref } from 'vue'
import { callWithoutWaiting, getBridge } from '../lib/bridge.js'
import { isCodeMessage, messageText } from '../lib/errors.js'
import { asText, isSixCharacterCode } from '../lib/format.js'
import { answerOf } from '../lib/records.js'
import { CANCELLED_TEXT } from './useSignIn.js'

// The answer of a wait the user called off: nothing more is done with it.
const ABANDONED = Symbol('abandoned')

export function useRebind({ userInfo, showToast }) {
  const rebindOpen = ref(false)
  const rebindStep = ref(1)
  const rebindBusy = ref(false)
  const rebindPwdError = ref('')
  const rebindCodeError = ref('')
  // The server said the account has an authenticator although the page thought not.
  const oldMfaRequired = ref(false)
  const rebindForm = reactive({ password: '', oldCode: '', code: '' })
  const rebindInfo = ref({ secret: '', otpauth_uri: '', qr_code: '', emp_no: '', name: '', rebind_ticket: '' })
  const mfaBound = computed(() => userInfo.value.mfa_enabled === true || oldMfaRequired.value)
  // Bumped by a cancel; an answer of an older wait arrives to nobody.
  let waitNumber = 0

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

  function cancelRebindWait() {
    if (!rebindBusy.value) return
    waitNumber += 1
    rebindBusy.value = false
    callWithoutWaiting(getBridge(), 'CancelSignIn')
    showToast(CANCELLED_TEXT)
  }

  function clearForm() {
    rebindForm.password = ''
    rebindForm.oldCode = ''
    rebindForm.code = ''
  }

  function openRebind() {
    clearForm()
    rebindPwdError.value = ''
    rebindCodeError.value = ''
    oldMfaRequired.value = false
    rebindStep.value = 1
    rebindOpen.value = true
  }

  function closeRebind() {
    rebindOpen.value = false
  }

  function backToCheck() {
    rebindStep.value = 1
  }

  function verifyFormError(password, oldCode) {
    if (!password) {
      rebindPwdError.value = '请输入当前接入访问密码以确认本人操作'
      return '请输入当前访问密码以确认本人操作'
    }
    if (mfaBound.value && oldCode.length !== 6) {
      rebindCodeError.value = '请输入原认证器显示的完整 6 位数字验证码'
      return '请输入原认证器显示的 6 位动态验证码'
    }
    return ''
  }

  function acceptVerifyAnswer(answer) {
    if (answer.success === true) {
      rebindInfo.value = answer
      rebindStep.value = 2
    } else if (answer.need_old_mfa === true) {
      userInfo.value = { ...userInfo.value, mfa_enabled: true }
      oldMfaRequired.value = true
      rebindCodeError.value = answer.message || '账号已绑定二次验证，请输入原认证器 6 位动态验证码'
      showToast(`🔐 ${rebindCodeError.value}`)
    } else {
      const message = answer.message || '安全身份核验失败'
      if (isCodeMessage(message)) rebindCodeError.value = message
      else rebindPwdError.value = message
      showToast(`❌ ${message}`)
    }
  }

  async function rebindVerify() {
    if (rebindBusy.value) return
    rebindPwdError.value = ''
    rebindCodeError.value = ''
    const password = rebindForm.password.trim()
    const oldCode = rebindForm.oldCode.trim()
    const problem = verifyFormError(password, oldCode)
    if (problem) return showToast(problem)
    rebindBusy.value = true
    try {
      const raw = await waited(() => getBridge().GetMFASetup(password, mfaBound.value ? oldCode : ''))
      if (raw === ABANDONED) return
      const answer = answerOf(raw)
      rebindBusy.value = false
      acceptVerifyAnswer(answer)
    } catch (err) {
      rebindBusy.value = false
      rebindPwdError.value = `安全身份核验失败: ${messageText(err)}`
      showToast(`❌ ${rebindPwdError.value}`)
    }
  }

  function activateRequest() {
    return [
      rebindForm.password,
      rebindForm.oldCode.trim(),
      asText(rebindInfo.value.rebind_ticket),
      asText(rebindInfo.value.secret),
      rebindForm.code.trim(),
    ]
  }

  async function rebindActivate() {
    if (rebindBusy.value) return
    if (!rebindForm.password) return showToast('请输入当前访问密码以确认身份')
    if (!isSixCharacterCode(rebindForm.code)) return showToast('请输入新认证器中显示的 6 位动态验证码')
    rebindBusy.value = true
    try {
      const raw = await waited(() => getBridge().RebindMFA(...activateRequest()))
      if (raw === ABANDONED) return
      const answer = answerOf(raw)
      rebindBusy.value = false
      if (answer.success === true) {
        userInfo.value = { ...userInfo.value, mfa_enabled: true }
        oldMfaRequired.value = false
        rebindOpen.value = false
        rebindStep.value = 1
        clearForm()
        showToast('🎉 二次验证器已成功激活生效，保护已开启！')
      } else {
        showToast(`❌ ${answer.message || '激活失败，请核对密码与动态码'}`)
      }
    } catch (err) {
      rebindBusy.value = false
      showToast(`❌ 请求失败: ${messageText(err)}`)
    }
  }

  function clearPwdError() {
    rebindPwdError.value = ''
  }

  function clearCodeError() {
    rebindCodeError.value = ''
  }

  return {
    cancelRebindWait,
    rebindOpen,
    rebindStep,
    rebindBusy,
    rebindPwdError,
    rebindCodeError,
    rebindForm,
    rebindInfo,
    mfaBound,
    openRebind,
    closeRebind,
    backToCheck,
    rebindVerify,
    rebindActivate,
    clearPwdError,
    clearCodeError,
  }
}
