// The toast line: one message at a time in the user's wording, gone after a while.
import { ref } from 'vue'
import { friendlyError } from '../lib/errors.js'

export const TOAST_MS = 3200

export function useToast() {
  const toastText = ref('')

  // Each message starts its own timer; an earlier timer also clears a later message.
  function showToast(message) {
    toastText.value = friendlyError(message)
    setTimeout(() => {
      toastText.value = ''
    }, TOAST_MS)
  }

  return { toastText, showToast }
}
