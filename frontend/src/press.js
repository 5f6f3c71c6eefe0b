// A clickable element that is not a button (a card, a row, a link-like bar) becomes one for the
// keyboard and for screen readers: it takes focus in its place in the page, is announced as a
// button, and Enter or Space press it like a click.
function onKey(event) {
  if (event.key !== 'Enter' && event.key !== ' ') return
  if (event.target !== event.currentTarget) return
  event.preventDefault()
  event.currentTarget.click()
}

export const vPress = {
  mounted(el) {
    if (!el.hasAttribute('role')) el.setAttribute('role', 'button')
    if (!el.hasAttribute('tabindex')) el.setAttribute('tabindex', '0')
    el.addEventListener('keydown', onKey)
  },
  unmounted(el) {
    el.removeEventListener('keydown', onKey)
  },
}
