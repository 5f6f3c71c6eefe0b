// node admin_call.mjs METHOD URL [JSON-BODY]: one request to the control server's admin
// interface; prints the answer's JSON envelope. Run as its own process so that it can be
// started inside the server's network namespace. No Origin header: the interface refuses those.
import http from 'node:http'

const [method, url, body] = process.argv.slice(2)
const LIMIT_MS = 5000

const request = http.request(url, {
  method,
  headers: body ? { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) } : {},
  timeout: LIMIT_MS,
})
request.on('response', (response) => {
  let text = ''
  response.setEncoding('utf8')
  response.on('data', (chunk) => (text += chunk))
  response.on('end', () => {
    process.stdout.write(text)
  })
})
request.on('timeout', () => request.destroy(new Error('no answer in time')))
request.on('error', (err) => {
  process.stderr.write(`admin_call: ${err.message}\n`)
  process.exitCode = 1
})
request.end(body)
