// Calls bound methods of a running quorlin-headless over its bridge WebSocket, one after
// another, as the page does: node bridge_calls.mjs URL 'METHOD [JSON-ARRAY]'...
// Prints one JSON line per call ({"method", "result"} or {"method", "error"}); every call has a
// time limit, and the socket is closed at the end.
const [url, ...calls] = process.argv.slice(2)
const CALL_LIMIT_MS = 20000

const socket = new WebSocket(url.replace(/^http/, 'ws').replace(/\/?$/, '/bridge'))
const pending = new Map()
socket.addEventListener('message', (event) => {
  const message = JSON.parse(event.data)
  const waiter = pending.get(message.id)
  if (waiter) {
    pending.delete(message.id)
    waiter(message)
  }
})
await new Promise((resolve, reject) => {
  socket.addEventListener('open', resolve)
  socket.addEventListener('error', () => reject(new Error(`cannot open ${url} bridge`)))
})

let nextId = 1
for (const call of calls) {
  const space = call.indexOf(' ')
  const method = space < 0 ? call : call.slice(0, space)
  const args = space < 0 ? [] : JSON.parse(call.slice(space + 1))
  const id = nextId++
  const answer = await new Promise((resolve) => {
    const timer = setTimeout(() => {
      pending.delete(id)
      resolve({ error: `no answer within ${CALL_LIMIT_MS} ms` })
    }, CALL_LIMIT_MS)
    pending.set(id, (message) => {
      clearTimeout(timer)
      resolve(message)
    })
    socket.send(JSON.stringify({ id, method, args }))
  })
  console.log(JSON.stringify({ method, result: answer.result, error: answer.error }))
}
socket.close()
