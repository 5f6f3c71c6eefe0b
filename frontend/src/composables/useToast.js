// The toast line: one message at a time in the user's wording, gone after a while. Beside it
// the notice: an error the user must act on (a lost link, a block, an expired session) stays
// in the view until dismissed, with an action where one applies.
import { ref, shallowRef } from 'vue'
import { friendlyError } from '../lib/errors.js'

export const TOAST_MS = 3200

export function useToast() {
  const toastText = ref('')
  // null, or { text, actionLabel, action } (actionLabel and action may be absent)
  const notice = shallowRef(null)

  // Every message arms its own timer and none is cancelled: a message shown soon after
  // another goes when the earlier one's time is up. What must stay in view is a notice.
  function showToast(message) {
    toastText.value = friendlyError(message)
    setTimeout(() => {
      toastText.value = ''
    }, TOAST_MS)
  }

  function showNotice(message, { actionLabel = '', action = null } = {}) {
    notice.value = { text: friendlyError(message), actionLabel: action ? actionLabel : '', action }
  }

  function dismissNotice() {
    notice.value = null
  }

  // Runs the notice's action once and takes the notice away.
  function actOnNotice() {
    const action = notice.value?.action
    notice.value = null
    if (action) action()
  }

  return { toastText, showToast, notice, showNotice, dismissNotice, actOnNotice }
}
