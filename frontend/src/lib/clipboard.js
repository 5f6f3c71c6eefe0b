// Puts a text on the clipboard by the first route that works: the bound method, the web
// view's asynchronous clipboard, then the document's copy command on a hidden field.

const OFFSCREEN = '-9999px'

export async function writeClipboard(text, app, doc = document, nav = globalThis.navigator) {
  if (!text) return false
  let copied = false
  if (app && typeof app.CopyToClipboard === 'function') {
    try {
      copied = (await app.CopyToClipboard(text)) === true
    } catch {
      copied = false
    }
  }
  if (!copied && nav?.clipboard && typeof nav.clipboard.writeText === 'function') {
    try {
      await nav.clipboard.writeText(text)
      copied = true
    } catch {
      copied = false
    }
  }
  if (!copied) copied = copyWithCommand(text, doc)
  return copied
}

function copyWithCommand(text, doc) {
  let field
  try {
    field = doc.createElement('textarea')
    field.value = text
    field.readOnly = true
    field.style.position = 'fixed'
    field.style.left = OFFSCREEN
    field.style.top = OFFSCREEN
    doc.body.appendChild(field)
    field.select()
    return doc.execCommand('copy') === true
  } catch {
    return false
  } finally {
    field?.remove()
  }
}
