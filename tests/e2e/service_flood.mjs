// A member that floods the tunnel service's socket, and a member that asks to be served:
//   node service_flood.mjs flood SOCKET COUNT   opens COUNT connections, sends each half a
//                                               message header, prints "held N" once all are
//                                               open (or 10 s have passed), then holds them
//                                               until killed
//   node service_flood.mjs greet SOCKET         prints the milliseconds until the greeting
//                                               came, or "none" (gives up after 10 s)
import net from 'node:net'

const [mode, socketPath, count] = process.argv.slice(2)

if (mode === 'flood') {
  // One connection after another, so that the listen queue never refuses one; a full queue
  // (the service no longer accepting) is tried again, for at most 10 s in all.
  const total = Number(count)
  const giveUpAt = Date.now() + 10000
  const held = []
  const next = () => {
    if (held.length === total || Date.now() > giveUpAt) {
      console.log(`held ${held.length}`)
      return
    }
    const socket = net.createConnection(socketPath)
    socket.on('connect', () => {
      socket.write(Buffer.from([0, 0]))
      held.push(socket)
      next()
    })
    socket.on('error', (error) => {
      if (held.includes(socket)) return
      if (error.code === 'EAGAIN') setTimeout(next, 10)
      else console.log(`held ${held.length}, then ${error.code}`)
    })
    socket.on('data', () => {})
  }
  next()
  setInterval(() => {}, 1000)
} else if (mode === 'greet') {
  const began = Date.now()
  const socket = net.createConnection(socketPath)
  let bytes = Buffer.alloc(0)
  const limit = setTimeout(() => {
    console.log('none')
    process.exit(1)
  }, 10000)
  socket.on('data', (chunk) => {
    bytes = Buffer.concat([bytes, chunk])
    if (bytes.length >= 4 && bytes.length >= 4 + bytes.readUInt32BE(0)) {
      const body = JSON.parse(bytes.subarray(4, 4 + bytes.readUInt32BE(0)).toString())
      clearTimeout(limit)
      console.log(body.op === 'hello' ? String(Date.now() - began) : `answer ${body.op}`)
      socket.destroy()
    }
  })
  socket.on('error', (error) => {
    clearTimeout(limit)
    console.log(`error ${error.code}`)
    process.exit(1)
  })
} else {
  console.error('usage: service_flood.mjs flood SOCKET COUNT | greet SOCKET')
  process.exit(2)
}
