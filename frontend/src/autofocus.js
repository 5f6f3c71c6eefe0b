// The autofocus attribute only acts on page load; fields that appear later take focus here.
export const vAutofocus = {
  mounted(el) {
    el.focus()
  },
}
